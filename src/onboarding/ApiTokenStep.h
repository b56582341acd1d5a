#pragma once
#include "onboarding/OnboardingStep.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class AlertPresenter;
class ChoiceList;
class APITokenService;
class Defaults;
class LanguageService;
class NotificationCenter;
class OnboardingVideoService;
class Pasteboard;
class ProfessionService;
class QLabel;
class QPushButton;
class QStackedLayout;
class TokenTextField;
class UserAccountService;
class Workspace;
struct APITokenValidationResult;

// The wizard's sign-in step: a browser sign-in or a typed token, then the profile
// (language, region, profession), stored and mirrored to the service before the
// wizard goes on to the permissions. The token itself stays with the token
// service: the field holds only what the user typed, and only the user's edits
// take a validated mark away. Main thread only.
class BrowserFallback;

class ApiTokenStep : public QWidget {
    Q_OBJECT
public:
    enum class Screen { signIn, token, profile };
    static constexpr int kMinimumTokenLength = 30;
    using SyncDone = std::function<void(bool ok, std::optional<QString> message)>;

    struct Dependencies {
        Defaults* defaults = nullptr;
        APITokenService* tokens = nullptr;
        UserAccountService* accounts = nullptr;
        OnboardingVideoService* content = nullptr;
        LanguageService* languages = nullptr;
        ProfessionService* professions = nullptr;
        NotificationCenter* notifications = nullptr;
        Workspace* workspace = nullptr;    // opens the service's pages
        AlertPresenter* alerts = nullptr;  // the failed-sync alert
        Pasteboard* pasteboard = nullptr;  // the token field's
        // Mirrors the stored preferences to the service (the settings service's quick push).
        std::function<void(SyncDone)> syncSettings;
        // The user's locale ("en_US"), for the region names; the system's when none.
        std::function<QString()> localeName;
    };
    // Null members are the process-wide ones.
    explicit ApiTokenStep(Dependencies dependencies, QWidget* parent = nullptr);

    Screen screen() const;
    QString apiKey() const;
    bool isApiKeyValid() const { return isApiKeyValid_; }
    bool showApiKey() const { return showApiKey_; }
    const QString& verificationError() const { return verificationError_; }
    const QString& userName() const { return userName_; }
    const QString& selectedLanguage() const { return selectedLanguage_; }
    const QString& selectedRegion() const { return selectedRegion_; }
    const QString& selectedProfession() const { return selectedProfession_; }
    bool isSyncingSettings() const { return isSyncingSettings_; }
    TokenTextField* tokenField() const { return field_; }

    // Run each time the step comes on screen: a held token goes straight to the profile.
    void checkExistingApiKey();
    // "Validate".
    void validateApiKey();
    void toggleShowApiKey();
    void openSignInPage();
    void openApiKeyPage();
    // "Continue" of the profile.
    void syncSettingsAndContinue();

    // The pickers' choices (the menus call these).
    void chooseLanguage(const QString& option);
    void chooseRegion(const QString& region);
    void chooseProfession(const QString& key);
    // The list a picker opens; none while closed.
    ChoiceList* openChoiceList() const;
    QStringList languageOptions() const;
    QStringList regionOptions() const;
    // The profession's label when the catalogue has it, else the key itself.
    QString professionLabel() const;
    // How the chosen language reads on its button: a stored name ("german") as the
    // catalogue shows it ("German 🇩🇪"), an option without its indent.
    QString languageLabel() const;
    void loadSystemDefaults();
    void saveUserPreferences();

signals:
    void nextStep(OnboardingStep step);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void openChoices(QPushButton* anchor, const QStringList& options, const QString& current,
                     std::function<void(const QString&)> choose);
    void styleGoogleButton();
    void build();
    QWidget* buildSignInControls();
    QWidget* buildTokenControls();
    QWidget* buildProfile();
    void refresh();
    void userEditedToken(const QString& text);
    void tokenUpdated();
    void applyValidation(const QString& sent, const APITokenValidationResult& result);
    QString nameFromAccount() const;
    void runSync();
    void syncFinished(bool ok, const std::optional<QString>& message);
    void showSyncError(const QString& message);
    void openPage(const QString& path);

    Defaults& defaults() const;
    APITokenService& tokens() const;
    UserAccountService& accounts() const;
    OnboardingVideoService& content() const;
    LanguageService& languages() const;
    ProfessionService& professions() const;
    QString localeName() const;

    Dependencies d_;
    bool isApiKeyValid_ = false;
    bool showApiKey_ = false;
    QString verificationError_;
    QString userName_;
    QString selectedLanguage_;
    QPointer<ChoiceList> choices_;
    QString selectedRegion_;
    QString selectedProfession_ = QStringLiteral("general");
    bool isSyncingSettings_ = false;
    std::optional<QString> pendingValidation_;  // the typed token being validated

    TokenTextField* field_ = nullptr;
    QPushButton* eye_ = nullptr;
    QPushButton* google_ = nullptr;
    BrowserFallback* browserError_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* entry_ = nullptr;  // field row with the sign-in or token controls
    QWidget* signInControls_ = nullptr;
    QWidget* tokenControls_ = nullptr;
    QWidget* profile_ = nullptr;
    QPushButton* validate_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* keyButton_ = nullptr;
    QWidget* video_ = nullptr;
    QLabel* videoTitle_ = nullptr;
    QLabel* greeting_ = nullptr;
    QPushButton* languageButton_ = nullptr;
    QPushButton* regionButton_ = nullptr;
    QPushButton* professionButton_ = nullptr;
    QPushButton* continue_ = nullptr;
};
