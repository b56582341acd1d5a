#pragma once
#include "account/UserAccountResponse.h"
#include "account/UserAccountService.h"
#include "account/WebhookVerificationReply.h"
#include "platform/Clock.h"
#include "platform/NetworkPath.h"
#include "platform/Secret.h"
#include "transcription/NetworkFailure.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class APITokenService;
class Defaults;
class DeviceUUIDManager;
class HttpSession;
class SecretStore;


// What a verification ping came to: a reply (any status), or an error before or
// instead of one.
struct WebhookVerifyOutcome {
    enum class Error { none, invalidURL, transport };
    std::optional<WebhookVerificationResult> result;
    Error error = Error::none;
    NetworkFailure failure;  // Error::transport
    // What the pane keeps: an error becomes a failed result "Error: <description>".
    WebhookVerificationResult asResult() const;
    QString errorDescription() const;
};

// The device-side copy of the account's webhook configuration, kept in the
// settings (secret and bearer token in the keyring), with the verification ping,
// secret generation and the debounced push of changed settings. Main thread only.
class WebhookManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kEnabledKey = QStringLiteral("OmbrixEnabled");
    static inline const QString kURLKey = QStringLiteral("OmbrixURL");
    static inline const QString kLegacySecretKey = QStringLiteral("OmbrixSecret");
    static inline const QString kLegacyBearerKey = QStringLiteral("OmbrixBearerToken");
    static inline const QString kSendTranscriptionKey = QStringLiteral("WebhookSendTranscription");
    static inline const QString kSendProcessingKey = QStringLiteral("WebhookSendProcessing");
    static inline const QString kSendActionKey = QStringLiteral("WebhookSendAction");
    static inline const QString kSendTranslationKey = QStringLiteral("WebhookSendTranslation");
    // Keyring accounts.
    static inline const QString kSecretAccount = QStringLiteral("webhook_secret");
    static inline const QString kBearerAccount = QStringLiteral("webhook_bearer_token");
    static constexpr int kDebounceMs = 1000;
    // The endpoint's answer is shown, not parsed: this much of it is kept.
    static constexpr qint64 kVerifyReplyLimit = 1024 * 1024;
    static inline const QString kTruncatedMark = WebhookVerificationReply::kTruncatedMark;
    static inline const QString kInsecureURLMessage =
        QStringLiteral("The webhook URL must use https (plain http only to this computer).");
    static inline const QString kUnsendableSecretMessage =
        QStringLiteral("The secret key holds a line break or another control character and cannot be sent.");
    static inline const QString kUnsendableBearerMessage =
        QStringLiteral("The bearer token holds a line break or another control character and cannot be sent.");

    enum class Event { transcription, processing, action, translation };

    struct Dependencies {
        Defaults* defaults = nullptr;
        SecretStore* secrets = nullptr;
        Clock* clock = nullptr;
        NetworkPath* networkPath = nullptr;  // none: always connected
        HttpSession* session = nullptr;
        APITokenService* tokens = nullptr;
        DeviceUUIDManager* deviceIds = nullptr;
        UserAccountService* accounts = nullptr;
        int verifyTimeoutMs = 60'000;  // how long the verification ping waits for an answer
    };

    explicit WebhookManager(Dependencies dependencies, QObject* parent = nullptr);
    ~WebhookManager() override;
    static WebhookManager& shared();

    bool isEnabled() const { return isEnabled_; }
    const QString& webhookURL() const { return webhookURL_; }
    const Secret& secretKey() const { return secretKey_; }
    const Secret& bearerToken() const { return bearerToken_; }
    bool sendTranscription() const { return sendTranscription_; }
    bool sendProcessing() const { return sendProcessing_; }
    bool sendAction() const { return sendAction_; }
    bool sendTranslation() const { return sendTranslation_; }
    bool isSyncing() const { return isSyncing_; }
    bool pendingSync() const { return pendingSync_; }
    bool isConnected() const { return isConnected_; }
    // False while the secret (or bearer token) has not been read from the keyring,
    // or could not be: nothing is sent in its place.
    bool isSecretKnown() const { return secretKnown_; }
    bool isBearerTokenKnown() const { return bearerKnown_; }

    void setEnabled(bool enabled);
    void setWebhookURL(const QString& url);
    void setSecretKey(const Secret& secret);
    void setBearerToken(const Secret& token);
    void setSendTranscription(bool on) { setEvent(Event::transcription, on); }
    void setSendProcessing(bool on) { setEvent(Event::processing, on); }
    void setSendAction(bool on) { setEvent(Event::action, on); }
    void setSendTranslation(bool on) { setEvent(Event::translation, on); }
    void setEvent(Event event, bool on);

    // Wire names of the enabled event kinds: transcription, processing, action, translation.
    QStringList enabledEvents() const;
    // What the full account verification sends; none while the secret is unknown.
    std::optional<WebhookValues> webhookValues() const;

    // Applies the webhook fields of the account reply; absent fields stay. Pushes nothing.
    void updateFromAPISettings(const APIUserPreferences& preferences);
    // Signing out / another account: back to fresh values, secret and bearer token deleted.
    void clearLocalData();

    void verifyWebhook(std::function<void(const WebhookVerifyOutcome&)> done);
    void generateSecret();
    // 32 characters of [A-Za-z0-9] from the system's secure random source, without modulo bias.
    static QString makeSecret();
    // Whether a credential can travel as a header value: no line break, no other
    // control character. An empty one can.
    static bool isSendable(const Secret& credential);

signals:
    void settingsChanged();
    void syncStateChanged();

private:
    void loadSecret(const QString& account, const QString& legacyKey, Secret* into, bool* known);
    void storeSecret(const QString& account, const Secret& secret);
    void syncToServer(bool debounce);
    void runPush();
    void finishPush(quint64 carried, bool ok);
    void cancelSync();
    void setSyncing(bool syncing);
    void setPending(bool pending);
    void onPath(NetworkPath::Report report);
    bool* flag(Event event);

    Dependencies d_;
    bool isEnabled_ = false;
    QString webhookURL_;
    Secret secretKey_;
    Secret bearerToken_;
    bool secretKnown_ = false;
    bool bearerKnown_ = false;
    bool sendTranscription_ = true;
    bool sendProcessing_ = true;
    bool sendAction_ = true;
    bool sendTranslation_ = true;
    bool isSyncing_ = false;
    bool pendingSync_ = false;
    bool isSyncingFromAPI_ = false;
    bool isConnected_ = true;
    // Pushes run one at a time and a sent one is never cancelled: a change made
    // while one is on the wire marks the values dirty, and one push of the latest
    // values follows it.
    quint64 changes_ = 0;      // counts requested pushes; a push carries the count it saw
    quint64 generation_ = 0;   // bumped by a reset; answers of older pushes are ignored
    bool inFlight_ = false;
    bool dirty_ = false;
    Clock::TimerId debounceTimer_ = Clock::kNoTimer;
    std::optional<UserAccountService::CallId> pushCall_;
};
