#pragma once
#include "account/WebhookManager.h"

#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SymbolLabel;
class ToggleSwitch;

// The Webhook pane: the integration switch, the endpoint, two optional credentials,
// the verification ping and the event types. Everything belongs to the webhook
// manager; the pane writes each edit through at once and follows the manager's
// values, so a value the account reply or a sign-out replaced is never written back.
class WebhookSettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kURLPlaceholder = QStringLiteral("https://your-server.com/webhook");

    WebhookSettingsView();
    explicit WebhookSettingsView(WebhookManager& manager, QWidget* parent = nullptr);

    // What the pane shows and holds, for tests.
    bool isVerifying() const { return isVerifying_; }
    const std::optional<WebhookVerificationResult>& verificationResult() const { return verificationResult_; }
    ToggleSwitch* enableSwitch() const { return enableSwitch_; }
    QWidget* syncingBadge() const { return syncingBadge_; }
    QWidget* queuedBadge() const { return queuedBadge_; }
    QWidget* configurationSection() const { return configuration_; }
    bool isDimmed() const;
    QLineEdit* urlField() const { return urlField_; }
    QLineEdit* secretField() const { return secretField_; }
    QLineEdit* bearerField() const { return bearerField_; }
    // Shown under a credential that cannot be sent (a control character inside).
    QLabel* secretWarning() const { return secretWarning_; }
    QLabel* bearerWarning() const { return bearerWarning_; }
    QAbstractButton* revealSecretButton() const { return revealSecret_; }
    QAbstractButton* revealBearerButton() const { return revealBearer_; }
    QString revealSecretSymbol() const;
    QString revealBearerSymbol() const;
    QAbstractButton* generateButton() const { return generate_; }
    QPushButton* verifyButton() const { return verify_; }
    QWidget* statusLine() const { return statusLine_; }
    QLabel* statusText() const { return statusText_; }
    QWidget* responseBox() const { return responseBox_; }
    QPlainTextEdit* responseText() const { return responseText_; }
    ToggleSwitch* eventSwitch(WebhookManager::Event event) const;

    // The action of "Verify Connection".
    void verifyWebhook();

private:
    QWidget* buildHeader();
    QWidget* buildURLCard();
    QWidget* buildAuthenticationCard();
    QWidget* buildVerificationSection();
    QWidget* buildEventTypesCard();
    QWidget* credentialBlock(const QString& title, const QString& symbol, const QString& placeholder,
                             const QString& caption, QLineEdit** field, QAbstractButton** reveal, QLabel** warning,
                             QWidget* trailing);
    void followManager();
    void refresh();
    void showResult();

    WebhookManager& manager_;
    bool isVerifying_ = false;
    std::optional<WebhookVerificationResult> verificationResult_;
    bool showSecret_ = false;
    bool showBearerToken_ = false;
    bool following_ = false;

    ToggleSwitch* enableSwitch_ = nullptr;
    QWidget* syncingBadge_ = nullptr;
    QWidget* queuedBadge_ = nullptr;
    QWidget* configuration_ = nullptr;
    QWidget* dim_ = nullptr;
    QWidget* verification_ = nullptr;
    QLineEdit* urlField_ = nullptr;
    QLineEdit* secretField_ = nullptr;
    QLineEdit* bearerField_ = nullptr;
    QAbstractButton* revealSecret_ = nullptr;
    QAbstractButton* revealBearer_ = nullptr;
    QLabel* secretWarning_ = nullptr;
    QLabel* bearerWarning_ = nullptr;
    QAbstractButton* generate_ = nullptr;
    QPushButton* verify_ = nullptr;
    QWidget* verifyBusy_ = nullptr;
    SymbolLabel* verifyIcon_ = nullptr;
    QWidget* statusLine_ = nullptr;
    SymbolLabel* statusSymbol_ = nullptr;
    QLabel* statusText_ = nullptr;
    QWidget* responseBox_ = nullptr;
    QPlainTextEdit* responseText_ = nullptr;
    QList<QPair<WebhookManager::Event, ToggleSwitch*>> eventSwitches_;
};
