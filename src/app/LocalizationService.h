#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Defaults;

// The interface language (independent of the dictation language). Looks up the
// "<code>.lproj" folder in the resource bundle, then in the program's resources.
class LocalizationService : public QObject {
    Q_OBJECT
public:
    static inline const QString kDefaultsKey = QStringLiteral("AppLanguage");
    static inline const QString kChangedNotification = QStringLiteral("AppLanguageChanged");

    LocalizationService(Defaults& defaults, QString moduleBundle, QString mainBundle, QObject* parent = nullptr);
    static LocalizationService& shared();
    // Puts `service` in place of the program's own (tests); none puts that back.
    static void setShared(LocalizationService* service);

    const QString& currentLanguage() const { return currentLanguage_; }
    // Stores, reloads and posts "AppLanguageChanged", also for the same code again.
    void setCurrentLanguage(const QString& code);
    void setLanguage(const QString& code) { setCurrentLanguage(code); }

    // The translation of `key`, or `key` itself when there is none.
    QString localizedString(const QString& key, const QString& comment = {}) const;
    // A count in the table's singular or plural form: the entry "<key>.one" or
    // "<key>.other" as the language of the loaded table picks for `count`, with %1
    // replaced by the number. Without either entry, `one` or `other` (English).
    QString localizedCount(const QString& key, qint64 count, const QString& one, const QString& other) const;
    // The form a language (a table folder's name: "en", "zh-Hans") uses for `count`: "one" or "other".
    static QString pluralCategory(const QString& language, qint64 count);
    // The folder in use (empty when none).
    const QString& bundlePath() const { return bundlePath_; }

    static QStringList candidateNames(const QString& code);

    // Reads and parses, on a worker, the table the program's own service will take at its
    // first use, so the main thread finds it ready; nothing when a service is installed.
    static void prefetchSharedTable();

    // Told every key looked up (none: nobody); lets a test list the keys a view asks for.
    void setLookupObserver(std::function<void(const QString& key)> observer) { lookupObserver_ = std::move(observer); }

signals:
    void currentLanguageChanged(const QString& code);

private:
    void loadBundle(const QString& code);
    void useBundle(const QString& path);
    // The folder the table of `code` is in, and where it was found.
    struct Located {
        QString folder;
        QString name;
        enum class Where { moduleBundle, mainBundle, english, root } where;
    };
    static Located locate(const QString& code, const QString& moduleBundle, const QString& mainBundle);
    static std::optional<QString> findLproj(const QString& root, const QString& name);

    Defaults& defaults_;
    QString moduleBundle_;
    QString mainBundle_;
    QString currentLanguage_;
    QString bundlePath_;
    QString tableLanguage_;  // the folder's language, which decides the plural forms
    QHash<QString, QString> table_;
    std::function<void(const QString&)> lookupObserver_;
};
