#pragma once
#include "account/ActionPreference.h"
#include "account/UserSettingsError.h"
#include "catalogs/Style.h"
#include "account/UserSettingsPayload.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class AIKeyValidationService;
class APITokenService;
class Clock;
class Defaults;
class DeviceUUIDManager;
class DictionaryManager;
class HttpSession;
class LanguageMapper;
struct HttpResponse;

// Mirrors the local preferences to the service (POST /api/user). Main thread:
// published state, snapshots and the token are read and written there; the
// request runs on the HTTP session's worker.
class UserSettingsService : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        HttpSession* session = nullptr;  // the plain shared session
        APITokenService* tokens = nullptr;
        DictionaryManager* dictionary = nullptr;
        LanguageMapper* languages = nullptr;
        AIKeyValidationService* aiKeys = nullptr;
        DeviceUUIDManager* deviceIds = nullptr;
        // The user's current locale ("en_US"); the system's when empty.
        std::function<QString()> localeName;
    };
    using Completion = std::function<void(bool ok, std::optional<QString> message)>;
    // Full push: no failure means the service accepted it.
    using FullCompletion = std::function<void(std::optional<SettingsPushFailure> failure)>;

    explicit UserSettingsService(Dependencies dependencies, QObject* parent = nullptr);
    static UserSettingsService& shared();

    bool isLoading() const { return isLoading_; }
    std::optional<QString> lastError() const { return lastError_; }

    // Quick push: the snapshot is taken now; returns at once, `completion` runs later.
    void syncFromUserDefaults(Completion completion = {});
    // Full push with the dictionary and key hints. One runs at a time; requests made
    // meanwhile are answered together by one later push of the then-current snapshot.
    void syncUserSettingsWithDictionary(FullCompletion completion = {});

    // The AI pane's push: each given argument replaces its stored setting.
    void syncAISettings(std::optional<QString> selectedSearchProvider, std::optional<bool> aiProvidersEnabled,
                        std::optional<QString> selectedAIProvider, std::optional<QString> selectedAIModel,
                        std::optional<QString> apiKey, Completion completion = {});
    // The Translation pane's push: each given argument replaces its stored setting.
    void syncTranslationSettings(std::optional<QString> targetLanguage, std::optional<QString> tone,
                                 std::optional<QString> style, std::optional<bool> enhanceText,
                                 std::optional<bool> preserveFormatting, Completion completion = {});

    // Pushes of the style manager and the action service. They need a token and
    // send nothing without one. `done` gets the result, or the failure.
    using ResultCompletion = std::function<void(bool result, std::optional<SettingsPushFailure> failure)>;
    void syncStylesToServer(std::optional<QList<Style>> styles, std::optional<QList<AppTranslationRule>> appRules,
                            std::optional<bool> quickStyleEnabled, std::optional<bool> processingQuickStyleEnabled,
                            std::optional<bool> translationQuickStyleEnabled,
                            std::optional<bool> transcriptionQuickStyleEnabled, ResultCompletion done);
    void syncActionsToServer(QList<ActionPreference> actions, ResultCompletion done);

    // The language code for a language name and optional accent.
    QString getLanguageCode(const QString& forLanguage, const std::optional<QString>& accent) const;
    // The ISO code of a region named in the user's language; "US" when none matches.
    QString getRegionCode(const QString& forRegion) const;
    QString getSystemTimezone() const;

    // The snapshots the pushes send (exposed for tests).
    UserSettingsPayload quickSnapshot() const;
    UserSettingsPayload fullSnapshot() const;

signals:
    void isLoadingChanged(bool loading);
    void lastErrorChanged();

private:
    enum class Flavour { quick, full };
    UserSettingsPayload baseSnapshot(bool contextAlwaysPresent) const;
    std::optional<KeyHints> storedKeyHints(const std::optional<QString>& provider) const;
    QString localeName() const;
    // One preferences push at a time: a body that comes while one is in flight waits,
    // and a newer one replaces it; every caller's completion is answered.
    void runPreferencesPush(UserSettingsPayload payload, Completion completion);
    void startPreferencesPush(const UserSettingsPayload& payload);
    void finishPreferencesPush(std::optional<SettingsPushFailure> failure);
    void startFullPush();
    void finishFullPush(const std::optional<SettingsPushFailure>& failure);
    void send(const UserSettingsPayload& payload, Flavour flavour, std::function<void(const HttpResponse&)> done);
    static QString classifiedMessage(const SettingsPushFailure& failure);
    enum class Catalogue { styles, actions };
    void sendCatalogue(Catalogue what, QJsonObject body, const QString& countLine, ResultCompletion done);
    void setLoading(bool loading);
    void setLastError(std::optional<QString> error);

    Dependencies d_;
    bool isLoading_ = false;
    std::optional<QString> lastError_;
    bool fullInFlight_ = false;
    QList<FullCompletion> fullWaiting_;  // answered by the push in flight
    QList<FullCompletion> fullNext_;     // answered by the one after it
    bool preferencesInFlight_ = false;
    QList<Completion> preferencesWaiting_;                 // answered by the push in flight
    std::optional<UserSettingsPayload> preferencesNextBody_;  // the newest body asked for meanwhile
    QList<Completion> preferencesNext_;                    // answered by the push of that body
};
