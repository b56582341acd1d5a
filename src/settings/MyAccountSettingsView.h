#pragma once
#include "settings/SettingsPaneSelector.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class BrowserFallback;
class APITokenService;
class AccountTokenField;
class Clock;
class Defaults;
class QLabel;
class QToolButton;
class QVariantAnimation;
class StatsManager;
class UserAccountService;
class Workspace;
struct APITokenValidationResult;
struct UserAccountResponse;

namespace AccountPaneParts {
class ServiceText;
class Symbol;
class TintedBox;
}  // namespace AccountPaneParts

// The Verify button: white on blue; while a validation runs it reads
// "Verifying..." beside a spinner, dimmed, a little smaller and not clickable.
class AccountVerifyButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AccountVerifyButton(QWidget* parent = nullptr);
    void setValidating(bool validating);
    bool isValidating() const { return validating_; }
    double scale() const { return scale_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool validating_ = false;
    double scale_ = 1.0;
    double spin_ = 0;
    QVariantAnimation* scaling_ = nullptr;
    QVariantAnimation* spinner_ = nullptr;
};

// The Account pane: the API token (entered, masked or shown, verified with the
// service), the signed-in user and their all-time usage. The token lives only in
// the bound text and the account services; the pane never logs or stores it.
class MyAccountSettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSuccessMessage = QStringLiteral("Token validated and data synced successfully!");
    static constexpr int kSuccessLineMs = 3000;

    struct Dependencies {
        UserAccountService* accounts = nullptr;
        APITokenService* tokens = nullptr;
        Clock* clock = nullptr;
        Defaults* defaults = nullptr;    // the service's address, for the sign-in page
        Workspace* workspace = nullptr;  // opens the sign-in page
        StatsManager* stats = nullptr;   // words per minute; none: 0
        std::function<void()> openDashboard;
    };
    enum class TokenState { empty, unverified, verified };

    // On the process-wide services.
    explicit MyAccountSettingsView(AccountPaneArguments arguments, QWidget* parent = nullptr);
    MyAccountSettingsView(AccountPaneArguments arguments, Dependencies dependencies, QWidget* parent = nullptr);

    // An account record is held, and its token is the text, character for character.
    bool isVerified() const;
    TokenState tokenState() const;
    void verifyToken();

    const QString& verificationMessage() const { return verificationMessage_; }
    bool isError() const { return isError_; }
    bool showToken() const { return showToken_; }

    // "Mar 2024" for a creation time of the pattern yyyy-MM-ddTHH:mm:ss.SSS with a zone
    // (+hhmm, +hh:mm or Z), in the local zone and the current locale; else none.
    static std::optional<QString> formatMemberSince(const QString& createdAt);
    static QString productivityStatus(qint64 transcriptions);

    AccountTokenField* tokenField() const { return field_; }
    QToolButton* eyeButton() const { return eye_; }
    AccountVerifyButton* verifyButton() const { return verify_; }
    QWidget* tokenBox() const;
    QWidget* section(const QString& title) const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    QWidget* buildApiSection();
    QWidget* buildAccountSection();
    QWidget* buildUsageSection();
    void setVerificationLine(const QString& message, bool isError);
    void finishVerification(const APITokenValidationResult& result);
    void openSignInPage();
    void refresh();
    void drawEye();  // the show/hide symbol in the palette in use
    void refreshAccount();

    AccountPaneArguments args_;
    Dependencies d_;
    bool showToken_ = false;
    QString verificationMessage_;
    bool isError_ = false;
    quint64 lineSerial_ = 0;  // of the verification line now shown

    AccountTokenField* field_ = nullptr;
    QToolButton* eye_ = nullptr;
    AccountPaneParts::TintedBox* box_ = nullptr;
    QWidget* orBlock_ = nullptr;
    AccountVerifyButton* verify_ = nullptr;
    QWidget* badge_ = nullptr;
    QWidget* warning_ = nullptr;
    QWidget* required_ = nullptr;
    QWidget* dashboardHint_ = nullptr;
    QWidget* accountSection_ = nullptr;
    QWidget* usageSection_ = nullptr;
    AccountPaneParts::ServiceText* name_ = nullptr;
    AccountPaneParts::ServiceText* email_ = nullptr;
    QWidget* memberSince_ = nullptr;
    QLabel* memberSinceText_ = nullptr;
    QLabel* transcriptions_ = nullptr;
    QLabel* words_ = nullptr;
    AccountPaneParts::ServiceText* timeSaved_ = nullptr;
    QLabel* wordsPerMinute_ = nullptr;
    QLabel* productivity_ = nullptr;
    QWidget* line_ = nullptr;
    BrowserFallback* browserError_ = nullptr;
    AccountPaneParts::Symbol* lineIcon_ = nullptr;
    AccountPaneParts::ServiceText* lineText_ = nullptr;
};
