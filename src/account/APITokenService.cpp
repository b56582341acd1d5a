/*
 * Keeps the sign-in token and everything that hangs on it: checking it with the account service,
 * syncing the account's data, keeping it in the keyring and publishing the token state. A new
 * sign-in goes from validateAndSyncToken through the server check and the sync to whenTokenStored;
 * a start goes from loadStoredToken through the same server check. The work is asynchronous, so
 * generation_, readSerial_ and storeSerial_ number the sign-ins, reads and writes, and a late
 * answer compares its number before it touches shared state. Code that changes stored_ must emit
 * tokenChanged afterwards, because the published state is worked out from it.
 */
#include "account/APITokenService.h"

#include "account/WebhookManager.h"
#include "actions/ActionService.h"
#include "app/NotificationCenter.h"
#include "dictionary/DictionaryManager.h"
#include "history/TranscriptionHistoryManager.h"
#include "model/ContextSettings.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"

#include <QPointer>
#include <memory>
#include <utility>

namespace {
using Result = APITokenValidationResult;

Result failure(Result::Kind kind, QString message, NetworkErrorType::Kind errorKind) {
    return Result{kind, std::nullopt, std::move(message), errorKind, std::nullopt};
}

// Settings that belong to one account; clearLocalData removes them so that the next account does
// not inherit them. Token keys are not listed here, since that method removes them separately.
const char* const kClearedKeys[] = {
    "context_name",     "context_email",          "context_phone_number",    "context_meeting_link",
    "context_address",  "context_google_map",     "context_miscellaneous",   "SelectedLanguage",
    "SelectedLanguageAccent", "SelectedLanguageMacCode", "SelectedRegion", "SelectedProfession",
    "SelectedTimezone", "ImproveTextEnabled"};
}  // namespace

APITokenService::APITokenService(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    // Ties the published state to the token: a method that sets stored_ and then emits
    // tokenChanged needs no publishing call of its own.
    connect(this, &APITokenService::tokenChanged, this, &APITokenService::publishState);
}

// Sets the secret store alone and leaves the other dependencies at their defaults. Without an
// account service a validation ends as invalid, and without a clock neither the read nor the write
// wait is timed.
APITokenService::APITokenService(SecretStore* secrets, QObject* parent) : QObject(parent) {
    d_.secrets = secrets;
    connect(this, &APITokenService::tokenChanged, this, &APITokenService::publishState);
}

APITokenService& APITokenService::shared() {
    // Built once, on the first call, and never deleted. The platform's secret store and clock are
    // copied at that moment, so they must be in place before anyone calls shared().
    static APITokenService* instance = [] {
        Dependencies d;
        d.defaults = &Defaults::shared();
        d.secrets = Platform::shared().secrets;
        d.clock = Platform::shared().clock;
        d.accounts = &UserAccountService::shared();
        d.dictionary = &DictionaryManager::shared();
        d.history = &TranscriptionHistoryManager::shared();
        d.context = &ContextManager::shared();
        d.actions = &ActionService::shared();
        d.notifications = &NotificationCenter::shared();
        d.applyWebhook = [](const APIUserPreferences& p) { WebhookManager::shared().updateFromAPISettings(p); };
        d.resetWebhook = [] { WebhookManager::shared().clearLocalData(); };
        return new APITokenService(std::move(d));
    }();
    return *instance;
}

// A token in hand outranks whatever the last read said: after a locked keyring, a fresh sign-in
// still gives signedIn. Without a token the read's state is returned, with signedIn turned into
// signedOut so that the state never claims a token that is absent.
APITokenService::TokenState APITokenService::tokenState() const {
    const std::optional<Secret> token = currentValidatedToken();
    if (token && !token->isEmpty()) return TokenState::signedIn;
    return readState_ == TokenState::signedIn ? TokenState::signedOut : readState_;
}

void APITokenService::setReadState(TokenState state) {
    readState_ = state;
    publishState();
}

// Emits on a real change only. published_ is updated before the signal, so a slot that leads back
// here compares against the new state and does not repeat it.
void APITokenService::publishState() {
    const TokenState now = tokenState();
    if (now == published_) return;
    published_ = now;
    emit tokenStateChanged(now);
}

// Guards a keyring read that may never answer. After kReadWaitMs it pings the keyring; an answer
// starts another wait, silence changes the state. The serial ties the watch to one read, so a
// newer read or a removal of the token ends it.
void APITokenService::watchRead(quint64 serial) {
    if (!d_.clock) return;
    d_.clock->singleShot(kReadWaitMs, this, [this, serial] {
        if (serial != readSerial_ || readState_ != TokenState::reading) return;
        // A keyring that waits on its user (its unlock prompt is up) still answers a ping:
        // it is not stuck, only slow to give the token. One that does not answer is.
        d_.secrets->probe(this, [this, serial](bool answers) {
            // Checked a second time because the token may have arrived, or another read begun,
            // while the ping was under way.
            if (serial != readSerial_ || readState_ != TokenState::reading) return;
            if (answers) {
                Log::line(QStringLiteral("🔐 APITokenService: the keyring answers but has not given the token yet - "
                                         "it is probably asking the user"));
                watchRead(serial);
                return;
            }
            Log::line(QStringLiteral("🔐 APITokenService: the keyring has not answered the token read within %1 s")
                          .arg(kReadWaitMs / 1000));
            // The read itself is not cancelled. If its answer still comes and no newer read has
            // begun, that answer replaces this state.
            setReadState(TokenState::keyringNotAnswering);
        });
    });
}

void APITokenService::retryStoredToken() {
    Log::line(QStringLiteral("🔐 APITokenService: reading the stored token again"));
    loadPersistedTokenOnStartup();
}

// The account service's token counts only together with its account info. The fallback, stored_,
// may be a token just read from the keyring that the server has not yet confirmed.
std::optional<Secret> APITokenService::currentValidatedToken() const {
    if (d_.accounts && d_.accounts->lastVerifiedToken() && d_.accounts->accountInfo())
        return d_.accounts->lastVerifiedToken();
    return stored_;
}

void APITokenService::validateAndSyncToken(const Secret& token, QObject* context, ValidationDone done) {
    QPointer<QObject> guard(context);
    // A null guard alone cannot tell "no context was given" from "the context was destroyed". The
    // first must still get its answer, the second must not.
    const bool hasContext = context != nullptr;
    auto reply = [guard, hasContext, done](const Result& r) {
        if (hasContext && !guard) return;
        if (done) done(r);
    };
    if (token.isEmpty()) {
        const Result r = failure(Result::Kind::invalid, QStringLiteral("Token cannot be empty"),
                                 NetworkErrorType::Kind::unclassified);
        // Queued, so the caller hears of an empty token after this method has returned. A
        // validation already running is left alone.
        QMetaObject::invokeMethod(this, [reply, r] { reply(r); }, Qt::QueuedConnection);
        return;
    }
    if (currentCall_ && d_.accounts) d_.accounts->cancel(currentCall_);
    currentCall_ = 0;
    // Raising the generation makes this validation the current one. An older reply that arrives
    // later finds its number behind, reports "Request was cancelled" and leaves the state to the
    // newer one.
    performValidation(++generation_, token, reply);
}

void APITokenService::performValidation(quint64 generation, const Secret& token, ValidationDone done) {
    isValidating_ = true;
    lastValidationError_.reset();
    emit stateChanged();
    // Read before the request: a successful verification overwrites it.
    const std::optional<QString> previousUser =
        d_.defaults ? d_.defaults->stringValue(UserAccountService::kUserUUIDKey) : std::nullopt;
    // Without an account service the callback runs before this assignment; it sets currentCall_ to
    // 0 and the returned id is 0 as well, so no stale id remains.
    currentCall_ = validateTokenWithServer(token, [this, generation, token, done, previousUser](Result r) {
        if (generation != generation_) {
            // Superseded: the current validation owns the state.
            done(failure(Result::Kind::networkError, QStringLiteral("Request was cancelled"),
                         NetworkErrorType::Kind::cancelled));
            return;
        }
        currentCall_ = 0;
        if (r.kind != Result::Kind::success) {
            lastValidationError_ = r.message;
            isValidating_ = false;
            emit stateChanged();
            done(r);
            return;
        }
        // Another account's data must not mix with this one's; the same account keeps its own.
        if (previousUser != r.reply->user.uuid) clearLocalData();
        // Must follow the clearing above, which also removes the stored token and the account
        // info. With no previous user stored, the comparison is unequal too, so a first sign-in
        // also starts from cleared data.
        syncDataFromServer(token, *r.reply, [this, generation, r, done] {
            // A newer validation may have started during the sync; isValidating_ is then its flag
            // and must stay set. The caller of this one is still answered below.
            if (generation == generation_) {
                isValidating_ = false;
                emit stateChanged();
            }
            // Success is told once it is known whether the sign-in survives a restart, or
            // once the keyring is seen to be asking the user (its answer follows later).
            auto told = std::make_shared<bool>(false);
            // Two callbacks share the told flag, and the first to run answers the caller. If the
            // wait runs out first, done gets keyringAsking, and the write's later result reaches
            // listeners through keyringAnswered instead.
            whenTokenStored(
                this,
                [this, r, done, told](const std::optional<QString>& notKept) {
                    if (std::exchange(*told, true)) return;
                    Result kept = r;
                    kept.notKept = notKept;
                    kept.notKeptByPrompt = notKept && storeCancelledByPrompt();
                    done(kept);
                },
                [this, r, done, told] {
                    if (std::exchange(*told, true)) return;
                    // Announced once per write and only while that write is unanswered.
                    // storeAsking_ stays set until the answer, which then emits the matching
                    // keyringAnswered.
                    if (!storeAnswered_ && !std::exchange(storeAsking_, true)) emit keyringAsking();
                    Result asking = r;
                    asking.keyringAsking = true;
                    done(asking);
                });
        });
    });
}

// Asks the server without changing this object's state, so both sign-in and startup can use it.
// The returned id is for cancelling, with 0 meaning no call was made.
UserAccountService::CallId APITokenService::validateTokenWithServer(const Secret& token,
                                                                   std::function<void(Result)> done) {
    if (!d_.accounts) {
        done(failure(Result::Kind::invalid, QStringLiteral("Network error: no account service"),
                     NetworkErrorType::Kind::unclassified));
        return 0;
    }
    return d_.accounts->verifyTokenOnly(token, this, [done](const AccountResult<UserAccountResponse>& r) {
            if (r.ok()) {
                done(Result::success(*r.value));
                return;
            }
            const NetworkErrorType type = NetworkErrorHandler::classifyError(r.error->asNetworkFailure());
            using K = NetworkErrorType::Kind;
            if (type.kind == K::cancelled) {
                done(failure(Result::Kind::networkError, QStringLiteral("Request was cancelled"), type.kind));
                return;
            }
            const QString message = NetworkErrorHandler::getUserFriendlyMessage(type, NetworkErrorContext::apiTokenService);
            // A refusal's description is the reply's text, which may echo the request: its size only.
            const bool replyText = r.error->source == UserAccountError::Source::service && r.error->code != 0;
            Log::line("❌ APITokenService: " + NetworkErrorHandler::getErrorTypeDescription(type) + ": " +
                      (replyText ? QStringLiteral("HTTP %1, reply ").arg(r.error->code) + Log::lengthOf(r.error->description)
                                 : r.error->description));
            // An unclassified error counts as invalid along with a real refusal, while the error
            // kind is passed on unchanged. Startup relies on that kind: it drops the token for
            // authenticationFailed and keeps it for unclassified.
            const bool refused = type.kind == K::authenticationFailed || type.kind == K::unclassified;
            done(failure(refused ? Result::Kind::invalid : Result::Kind::networkError, message, type.kind));
        });
}

// Calls done on failure as well as success, so a caller can wait on it without knowing the
// outcome.
void APITokenService::loadPersistedTokenOnStartup(std::function<void()> done) {
    auto finish = [done] {
        if (done) done();
    };
    // Only remembered, not raised: a startup check gives way to a sign-in and never supersedes
    // one.
    const quint64 startGeneration = generation_;
    loadStoredToken([this, finish, startGeneration](StoredToken stored) {
        if (stored.error) {
            Log::line("⚠️ APITokenService: Stored token could not be read: " + *stored.error);
            finish();
            return;
        }
        if (!stored.token || stored.token->isEmpty()) {
            Log::line(QStringLiteral("ℹ️ APITokenService: No persisted token found on startup"));
            finish();
            return;
        }
        const Secret token = *stored.token;
        validateTokenWithServer(token, [this, token, finish, startGeneration](Result r) {
            // A sign-in that started meanwhile decides the state.
            if (generation_ != startGeneration) {
                finish();
                return;
            }
            if (r.kind == Result::Kind::success) {
                if (d_.accounts) d_.accounts->setVerified(token, *r.reply);
                // The next sign-in compares its account with this value to decide whether local
                // data must be cleared.
                if (d_.defaults) d_.defaults->set(UserAccountService::kUserUUIDKey, r.reply->user.uuid);
                syncDictionaryFromAPIResponse(*r.reply);
                syncSettingsFromAPIResponse(*r.reply);
                // Last because it is asynchronous: it carries finish, so done comes after the
                // dictionary and settings were synced.
                syncActionsFromAPI(finish);
                return;
            }
            // The one failure that deletes the token. A network error or an unreadable reply says
            // nothing against it, so the token stays for a later start.
            if (r.errorKind == NetworkErrorType::Kind::authenticationFailed) {
                removeStoredToken();
                Log::line("⚠️ APITokenService: Token is invalid/expired - cleared from storage. Reason: " + r.message);
            } else if (r.kind == Result::Kind::invalid) {
                // Not a refusal of the token (a missing route, a reply we cannot read): keep it.
                Log::line("⚠️ APITokenService: Startup validation failed - keeping token. Reason: " + r.message);
            } else {
                Log::line("🌐 APITokenService: Network error during startup validation - keeping token for retry "
                          "later. Error: " +
                          r.message);
            }
            finish();
        });
    });
}

// The token takes effect in memory at once, and the state becomes signedIn before the keyring
// answers. Whether it will survive a restart is known only later, through whenTokenStored.
void APITokenService::saveValidatedToken(const Secret& token, const std::optional<UserAccountResponse>& accountInfo) {
    if (d_.accounts && accountInfo) d_.accounts->setVerified(token, *accountInfo);
    stored_ = token;
    if (d_.secrets) {
        // The previous write's outcome is reset before the new write starts, so whenTokenStored
        // cannot report an old result for the new token.
        const quint64 serial = ++storeSerial_;
        storeAnswered_ = false;
        storeAsking_ = false;
        storeFailure_.reset();
        storeFailureKind_ = SecretStore::Error::none;
        d_.secrets->write(kSecretAccount, token, this, [this, serial](SecretStore::WriteResult r) {
            if (!r.ok()) Log::line("❌ APITokenService: Could not store the token: " + r.message);
            if (serial != storeSerial_) return;  // a newer token's write decides
            storeAnswered_ = true;
            if (!r.ok()) {
                storeFailure_ = r.message;
                storeFailureKind_ = r.error;
            }
            if (std::exchange(storeAsking_, false)) emit keyringAnswered(storeFailure_);
            // The list is emptied before the waiters run, so each runs once, and a waiter that
            // saves another token can add to storeWaiters_ without disturbing this loop.
            const QList<std::function<void()>> waiters = std::exchange(storeWaiters_, {});
            for (const auto& waiter : waiters) waiter();
        });
    }
    emit tokenChanged();
}

// Calls done at once, within this call, if the write has already been answered; otherwise when the
// answer comes. asking runs at most once, after kStoreWaitMs without an answer, and done still
// follows it.
void APITokenService::whenTokenStored(QObject* context, std::function<void(const std::optional<QString>&)> done,
                                      std::function<void()> asking) {
    if (storeAnswered_) {
        done(storeFailure_);
        return;
    }
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    auto answered = std::make_shared<bool>(false);
    // Answered by the newest write: when another token was saved meanwhile, its fate counts.
    storeWaiters_ << [this, answered, guard, hasContext, done] {
        *answered = true;
        if (hasContext && !guard) return;
        done(storeFailure_);
    };
    if (asking && d_.clock)
        d_.clock->singleShot(kStoreWaitMs, this, [answered, guard, hasContext, asking] {
            if (*answered || (hasContext && !guard)) return;
            Log::line(QStringLiteral("🔐 APITokenService: the keyring has not answered yet - it is probably asking "
                                     "the user"));
            asking();
        });
}

// Hands back a token, an error, or neither when nothing is stored. A token found only in the
// settings file is moved into the keyring on the way.
void APITokenService::loadStoredToken(std::function<void(StoredToken)> done) {
    auto finish = [done](StoredToken t) {
        if (done) done(std::move(t));
    };
    if (!d_.secrets) {
        setReadState(TokenState::keyringFailed);
        finish({std::nullopt, QStringLiteral("No secret store")});
        return;
    }
    const quint64 serial = ++readSerial_;
    setReadState(TokenState::reading);
    watchRead(serial);
    d_.secrets->read(kSecretAccount, this, [this, finish, serial](SecretStore::ReadResult result) {
        // The newest read's answer tells the state; every read's caller hears its own.
        const bool newest = serial == readSerial_;
        if (result.ok() && result.secret) {
            stored_ = result.secret;
            // signedOut here means only that the read is over. With stored_ set, tokenState still
            // gives signedIn, and tokenChanged publishes it.
            if (newest) readState_ = TokenState::signedOut;
            emit tokenChanged();
            finish({result.secret, std::nullopt});
            return;
        }
        // An answer of "not found" is no failure; it goes on to the settings-file copy. A locked
        // or silent keyring stops here, so the old copy is not used in its place.
        if (result.error != SecretStore::Error::notFound && !result.ok()) {
            using E = SecretStore::Error;
            if (newest)
                setReadState(result.error == E::locked         ? TokenState::keyringLocked
                             : result.error == E::notAnswering ? TokenState::keyringNotAnswering
                                                               : TokenState::keyringFailed);
            finish({std::nullopt, result.message});
            return;
        }
        if (newest) setReadState(TokenState::signedOut);
        const QString legacy = d_.defaults ? d_.defaults->stringOr(kLegacyTokenKey) : QString();
        if (legacy.isEmpty()) {
            finish({});
            return;
        }
        const Secret token(legacy);
        stored_ = token;
        emit tokenChanged();
        d_.secrets->write(kSecretAccount, token, this, [this, finish, token](SecretStore::WriteResult w) {
            // The settings-file copy goes only once the keychain holds it.
            if (w.ok())
                d_.defaults->remove(kLegacyTokenKey);
            else
                Log::line("❌ APITokenService: Could not move the token into the keychain: " + w.message);
            // The token is handed on even when the move failed. The settings-file copy then
            // remains, and a later read that finds no token in the keyring tries the move again.
            finish({token, std::nullopt});
        });
    });
}

void APITokenService::removeStoredToken() {
    stored_.reset();
    // Signed out on purpose: whatever an earlier read said of the keyring no longer counts.
    ++readSerial_;
    readState_ = TokenState::signedOut;
    if (d_.secrets)
        d_.secrets->remove(kSecretAccount, this, [](SecretStore::WriteResult r) {
            if (!r.ok()) Log::line("❌ APITokenService: Could not delete the stored token: " + r.message);
        });
    // Without this the next read would find the old copy and put the removed token back into the
    // keyring.
    if (d_.defaults) d_.defaults->remove(kLegacyTokenKey);
    emit tokenChanged();
}

// Wipes what the previous account left behind, including its token, so the new account's token and
// data must be saved after this call, not before.
void APITokenService::clearLocalData() {
    if (d_.dictionary) d_.dictionary->clearAllReplacements();
    if (d_.history) d_.history->clearHistory();
    if (d_.defaults)
        for (const char* key : kClearedKeys) d_.defaults->remove(QString::fromLatin1(key));
    if (d_.context) d_.context->setSettings(ContextSettings{});
    // Goes before the token's removal, whose tokenChanged signal makes publishState ask the
    // account service again.
    if (d_.accounts) d_.accounts->clearAccountInfo();
    removeStoredToken();
    if (d_.defaults) {
        for (const char* key : {"api_token", "apiToken", "openai_api_key"}) d_.defaults->remove(QString::fromLatin1(key));
    }
    resetWebhookSettings();
    if (d_.defaults) d_.defaults->flush();
    Log::line(QStringLiteral("🧹 APITokenService: Cleared local data for a different account"));
}
