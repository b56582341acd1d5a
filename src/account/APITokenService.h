#pragma once
#include "account/UserAccountResponse.h"
#include "account/UserAccountService.h"
#include "platform/Secret.h"
#include "platform/SecretStore.h"
#include "transcription/NetworkErrorHandler.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class ActionService;
class Clock;
class ContextManager;
class Defaults;
class DictionaryManager;
class NotificationCenter;
class SecretStore;
class TranscriptionHistoryManager;

// The outcome of one token validation.
struct APITokenValidationResult {
    enum class Kind { success, invalid, networkError };
    Kind kind = Kind::invalid;
    std::optional<UserAccountResponse> reply;  // success
    QString message;                           // invalid, networkError
    // How the failure was classified; decides what start-up does with the token.
    NetworkErrorType::Kind errorKind = NetworkErrorType::Kind::unclassified;
    // success: set when the keyring did not keep the token (why, for the user);
    // the sign-in then lasts only until the program quits.
    std::optional<QString> notKept;
    // With notKept: the keyring's own prompt was cancelled (it runs, the user said no).
    bool notKeptByPrompt = false;
    // success: the keyring had not answered within kStoreWaitMs, most likely because it
    // is asking the user (a new keyring's password, an unlock). Not a failure: its answer
    // comes later through whenTokenStored.
    bool keyringAsking = false;

    static APITokenValidationResult success(UserAccountResponse reply) {
        return {Kind::success, std::move(reply), {}, NetworkErrorType::Kind::unclassified, std::nullopt, false};
    }
};

// The single place through which every subsystem reads the API token in use, the
// owner of its storage, and the sign-in: validates a token with the service and
// applies the account data. Main thread only.
class APITokenService : public QObject {
    Q_OBJECT
public:
    static inline const QString kSecretAccount = QStringLiteral("api_token");
    static inline const QString kLegacyTokenKey = QStringLiteral("APIToken");
    static inline const QString kTokenUpdated = QStringLiteral("APITokenUpdated");
    // How long a sign-in waits for the keyring before it is told the keyring is asking.
    static constexpr int kStoreWaitMs = 5000;
    // How long a read of the stored token waits before the keyring is asked whether it is
    // there at all; one that does not answer then counts as not answering.
    static constexpr int kReadWaitMs = 5000;

    // Who is signed in, as far as the keyring has told. Only its answer that no token is
    // stored signs out: a keyring that is locked, silent or failing says nothing about the
    // token, and nothing is cleared because of it.
    enum class TokenState {
        signedOut,            // no token: none stored, or nothing read yet
        reading,              // the keyring has been asked and has not answered yet
        signedIn,             // a token is in use
        keyringLocked,        // the keyring is locked: the token may be there, unread
        keyringNotAnswering,  // the keyring has not answered within kReadWaitMs, or timed out
        keyringFailed,        // the keyring could not be read otherwise (none on this desktop)
    };
    Q_ENUM(TokenState)

    struct Dependencies {
        Defaults* defaults = nullptr;
        SecretStore* secrets = nullptr;
        Clock* clock = nullptr;
        UserAccountService* accounts = nullptr;
        DictionaryManager* dictionary = nullptr;
        TranscriptionHistoryManager* history = nullptr;
        ContextManager* context = nullptr;
        ActionService* actions = nullptr;
        NotificationCenter* notifications = nullptr;
        // The webhook settings: applying the reply's webhook fields, and resetting
        // them (with their secrets) when the local data is cleared.
        std::function<void(const APIUserPreferences&)> applyWebhook;
        std::function<void()> resetWebhook;
    };
    // What a read of the stored token found; `error` set when the keychain could
    // not be read (then nothing is known about the token).
    struct StoredToken {
        std::optional<Secret> token;
        std::optional<QString> error;
    };
    using ValidationDone = std::function<void(const APITokenValidationResult&)>;

    explicit APITokenService(Dependencies dependencies, QObject* parent = nullptr);
    // Token storage only: no validation, no account data.
    explicit APITokenService(SecretStore* secrets, QObject* parent = nullptr);
    static APITokenService& shared();

    bool isValidating() const { return isValidating_; }
    TokenState tokenState() const;
    // Reads the stored token again, as at start-up (a locked keyring asks for its password).
    void retryStoredToken();
    const std::optional<QString>& lastValidationError() const { return lastValidationError_; }

    // The token held with the account record, else the stored token, else none.
    // No emptiness test: callers test for both.
    std::optional<Secret> currentValidatedToken() const;

    // Validates the token (unchanged, no trimming) with the service. A later call
    // supersedes this one: its request is cancelled, it writes no state and its
    // caller gets a networkError "Request was cancelled".
    void validateAndSyncToken(const Secret& token, QObject* context, ValidationDone done);
    // Re-checks the stored token once at start-up; `done` runs when it is settled.
    void loadPersistedTokenOnStartup(std::function<void()> done = {});

    // Makes the token the one in use (with its reply when given) and stores it.
    void saveValidatedToken(const Secret& token, const std::optional<UserAccountResponse>& accountInfo = std::nullopt);
    // Reads the stored token, moving a legacy one out of the settings file.
    void loadStoredToken(std::function<void(StoredToken)> done = {});
    // Deletes the stored token (every sign-out).
    void removeStoredToken();
    // Calls `done` once the keyring has answered the last saveValidatedToken (at
    // once when nothing is pending): none when it kept the token, else why not.
    // A keyring that prompts the user answers when the user does; `asking`, when
    // given, runs once if there is no answer within kStoreWaitMs.
    void whenTokenStored(QObject* context, std::function<void(const std::optional<QString>& notKept)> done,
                         std::function<void()> asking = {});
    // Whether the last write that did not keep the token failed on a cancelled keyring prompt.
    bool storeCancelledByPrompt() const { return storeFailureKind_ == SecretStore::Error::dismissed; }

    // Applying the account data of a validated reply; each calls `done` when finished.
    void syncDataFromServer(const Secret& token, const UserAccountResponse& reply, std::function<void()> done);
    void syncDictionaryFromAPIResponse(const UserAccountResponse& reply);
    void syncSettingsFromAPIResponse(const UserAccountResponse& reply);
    void syncActionsFromAPI(std::function<void()> done);

signals:
    void tokenChanged();
    // tokenState() changed.
    void tokenStateChanged(APITokenService::TokenState state);
    void stateChanged();
    // A sign-in's token has waited kStoreWaitMs for the keyring (once per saved token):
    // it is most likely asking the user.
    void keyringAsking();
    // The keyring answered for a token it had been asking about: none when it kept it.
    void keyringAnswered(const std::optional<QString>& notKept);

private:
    void performValidation(quint64 generation, const Secret& token, ValidationDone done);
    UserAccountService::CallId validateTokenWithServer(const Secret& token,
                                                       std::function<void(APITokenValidationResult)> done);
    void clearLocalData();
    void resetWebhookSettings();
    // The keyring's answer to a read: what it says of the token.
    void setReadState(TokenState state);
    // Every kReadWaitMs while the read `serial` is unanswered: is the keyring still there?
    void watchRead(quint64 serial);
    void publishState();

    Dependencies d_;
    std::optional<Secret> stored_;  // the stored token as last read or written
    TokenState readState_ = TokenState::signedOut;  // the last read's answer, when no token is in use
    TokenState published_ = TokenState::signedOut;
    quint64 readSerial_ = 0;
    // The last keyring write of a token: its serial, whether it answered, and why it failed.
    quint64 storeSerial_ = 0;
    bool storeAnswered_ = true;
    bool storeAsking_ = false;  // keyringAsking was emitted for the write in flight
    std::optional<QString> storeFailure_;
    SecretStore::Error storeFailureKind_ = SecretStore::Error::none;
    QList<std::function<void()>> storeWaiters_;
    bool isValidating_ = false;
    std::optional<QString> lastValidationError_;
    quint64 generation_ = 0;  // of the current interactive validation
    UserAccountService::CallId currentCall_ = 0;
};
