#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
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

    const QString& currentLanguage() const { return currentLanguage_; }
    // Stores, reloads and posts "AppLanguageChanged", also for the same code again.
    void setCurrentLanguage(const QString& code);
    void setLanguage(const QString& code) { setCurrentLanguage(code); }

    // The translation of `key`, or `key` itself when there is none.
    QString localizedString(const QString& key, const QString& comment = {}) const;
    // The folder in use (empty when none).
    const QString& bundlePath() const { return bundlePath_; }

    static QStringList candidateNames(const QString& code);

signals:
    void currentLanguageChanged(const QString& code);

private:
    void loadBundle(const QString& code);
    void useBundle(const QString& path);
    std::optional<QString> findLproj(const QString& root, const QString& name) const;

    Defaults& defaults_;
    QString moduleBundle_;
    QString mainBundle_;
    QString currentLanguage_;
    QString bundlePath_;
    QHash<QString, QString> table_;
};
