#pragma once
#include "account/UserAccountResponse.h"
#include "platform/Secret.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkFailure.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Defaults;
class DeviceUUIDManager;
class NotificationCenter;

// A failure of an account request: one the service made itself (domain
// "UserAccountService", `code` 0 or the HTTP status), a transport failure as the
// HTTP client gave it, or a reply that did not decode.
struct UserAccountError {
    enum class Source { service, transport, decoding };
    Source source = Source::service;
    int code = 0;
    QString description;
    NetworkFailure transport;        // Source::transport
    AccountDecodingError decoding;   // Source::decoding

    static inline const QString kDomain = QStringLiteral("UserAccountService");
    // The same failure as the network error classification sees it.
    NetworkFailure asNetworkFailure() const;
};

template <typename T>
struct AccountResult {
    std::optional<T> value;
    std::optional<UserAccountError> error;
    bool ok() const { return value.has_value(); }
};

// The webhook values the full verification sends with the preferences.
struct WebhookValues {
    QString url;
    Secret secret;
    bool enabled = false;
    QStringList events;
};

// Holder of the signed-in account: sends the account requests to POST /api/user
// and publishes the last reply with the token that fetched it. Main thread; the
// requests run on the plain HTTP session's worker.
class UserAccountService : public QObject {
    Q_OBJECT
public:
    static inline const QString kUserUUIDKey = QStringLiteral("UserUUID");
    static inline const QString kAccountDataUpdated = QStringLiteral("AccountDataUpdated");

    struct Dependencies {
        Defaults* defaults = nullptr;
        HttpSession* session = nullptr;
        DeviceUUIDManager* deviceIds = nullptr;
        NotificationCenter* notifications = nullptr;
        // Read on the main thread when the full verification is built; none when the
        // webhook values cannot be read (the secret is unknown): nothing is sent then.
        std::function<std::optional<WebhookValues>()> webhook;
        // The profession key sent with the preferences; by default the stored one.
        std::function<QString()> professionKey;
    };
    using CallId = quint64;
    using ReplyDone = std::function<void(const AccountResult<UserAccountResponse>&)>;
    using WebhookDone = std::function<void(const AccountResult<bool>&)>;

    explicit UserAccountService(Dependencies dependencies, QObject* parent = nullptr);
    static UserAccountService& shared();

    const std::optional<UserAccountResponse>& accountInfo() const { return accountInfo_; }
    const std::optional<Secret>& lastVerifiedToken() const { return lastVerifiedToken_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool hasValidData() const { return accountInfo_.has_value() && lastVerifiedToken_.has_value(); }

    // Completions run on the main thread unless `context` is gone first.
    CallId verifyTokenOnly(const Secret& token, QObject* context, ReplyDone done);
    CallId verifyToken(const Secret& token, QObject* context, ReplyDone done);
    void refreshStats(QObject* context, ReplyDone done);
    CallId updateWebhookSettings(const Secret& token, const WebhookSettingsPayload& settings, QObject* context,
                                 WebhookDone done);
    // The call completes with a cancelled transport failure and publishes nothing.
    void cancel(CallId id);

    void clearAccountInfo();
    // Set by the token validation after it saves or reloads a token.
    void setVerified(const Secret& token, const UserAccountResponse& reply);

    static QString getLanguageCode(const QString& language, const std::optional<QString>& accent);
    static QString getRegionCode(const QString& region);

signals:
    void changed();

private:
    // Why a request for this token cannot be sent at all; none when it can.
    std::optional<QString> requestProblem(const Secret& token) const;
    enum class Kind { verifyOnly, full, webhook };
    CallId send(Kind kind, const Secret& token, const QByteArray& body, QObject* context,
                std::function<void(const HttpResponse&, bool cancelled)> done);
    void finishVerification(Kind kind, const Secret& token, const HttpResponse& response, bool cancelled,
                            const ReplyDone& done);
    QByteArray fullBody(const WebhookValues& webhook) const;

    Dependencies d_;
    std::optional<UserAccountResponse> accountInfo_;
    std::optional<Secret> lastVerifiedToken_;
    std::optional<QString> errorMessage_;
    bool isLoading_ = false;
    CallId nextCall_ = 1;
    QHash<CallId, HttpSession::RequestId> inFlight_;
    QSet<CallId> cancelled_;
};
