#pragma once
#include "catalogs/Language.h"

#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <functional>
#include <optional>

class Clock;
class Defaults;
class HttpSession;
class NotificationCenter;

// The dictation-language catalogue and the user's choice. State is changed on
// the main thread only; the list may be read from any thread (the recogniser
// mapping runs on the recorder's threads).
class LanguageService : public QObject {
    Q_OBJECT
public:
    static inline const QString kSelectedLanguageKey = QStringLiteral("SelectedLanguage");
    static inline const QString kSelectedAccentKey = QStringLiteral("SelectedLanguageAccent");
    static inline const QString kCacheKey = QStringLiteral("CachedLanguages");
    static inline const QString kCacheTimestampKey = QStringLiteral("LanguagesCacheTimestamp");
    static inline const QString kUpdatedNotification = QStringLiteral("LanguagesUpdated");
    static constexpr double kCacheMaxAgeSeconds = 3600.0;
    static constexpr int kTimeoutMs = 60'000;

    using PushDone = std::function<void(bool ok, std::optional<QString> message)>;
    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        HttpSession* session = nullptr;
        NotificationCenter* notifications = nullptr;  // none: nothing is announced
        // Pushes the stored preferences to the service; none: no push.
        std::function<void(PushDone)> pushSettings;
        // The construction task (fetch when the cache is missing or stale).
        bool fetchOnCreation = true;
    };

    explicit LanguageService(Dependencies dependencies, QObject* parent = nullptr);
    static LanguageService& shared();

    // Refreshes the catalogue; `done` runs on the main loop when it is finished
    // (whatever the outcome), never inside this call.
    void fetchLanguages(std::function<void()> done = {});
    bool shouldFetchLanguages() const;
    void loadCachedLanguages();
    // By `name`, letter case ignored.
    std::optional<Language> getLanguage(const QString& byName) const;
    void setSelectedLanguage(const QString& name, const std::optional<QString>& accent);

    // The system locale's language in the system-language table, else English.
    static Language detectSystemLanguage();
    static Language systemLanguageFor(const QString& languageCode);

    QList<Language> availableLanguages() const;
    bool isLoading() const { return isLoading_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }

signals:
    void availableLanguagesChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    void setAvailable(QList<Language> languages);
    void setLoading(bool loading);
    void setError(std::optional<QString> message);
    void finishWithTransferFailure(const struct NetworkFailure& failure);
    void announce();

    Dependencies d_;
    mutable QReadWriteLock lock_;
    QList<Language> availableLanguages_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};
