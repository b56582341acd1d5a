/*
 * Holds the webhook settings in memory, saves the plain ones in Defaults and the two credentials
 * in the secret store, and keeps the account service up to date. A setter saves its value and
 * emits settingsChanged; those for the URL, the enabled flag and the events then call
 * syncToServer, which waits out a burst, holds back while offline or queues behind a running push.
 * runPush sends the current values and finishPush decides whether another round is needed.
 * changes_ numbers the edits so a push knows if it is outdated, and generation_ makes late answers
 * from before a reset count for nothing. verifyWebhook stands apart and sends a test request to
 * the webhook itself.
 */
#include "account/WebhookManager.h"

#include "account/APITokenService.h"
#include "app/DeviceUUIDManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

namespace {
// 26 + 26 + 10 characters, which kAlphabetSize must match. The array also holds a terminating zero
// at index 62, which the count leaves out.
const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kAlphabetSize = 62;
constexpr int kSecretLength = 32;

// Ties an event to the name the service knows it by. Loading, clearing and listing all loop over
// kEvents, so a new event needs an entry there as well as a case in keyFor and in flag.
struct EventInfo {
    WebhookManager::Event event;
    const char* wireName;
};
// The fixed order of the wire names.
constexpr EventInfo kEvents[] = {{WebhookManager::Event::transcription, "transcription"},
                                 {WebhookManager::Event::processing, "processing"},
                                 {WebhookManager::Event::action, "action"},
                                 {WebhookManager::Event::translation, "translation"}};

// translation leaves the switch and reaches the last return, which gives every path a value
// without a default label that would silence the compiler's warning about unhandled events.
const QString& keyFor(WebhookManager::Event e) {
    switch (e) {
    case WebhookManager::Event::transcription: return WebhookManager::kSendTranscriptionKey;
    case WebhookManager::Event::processing: return WebhookManager::kSendProcessingKey;
    case WebhookManager::Event::action: return WebhookManager::kSendActionKey;
    case WebhookManager::Event::translation: break;
    }
    return WebhookManager::kSendTranslationKey;
}
}  // namespace

QString WebhookVerifyOutcome::errorDescription() const {
    switch (error) {
    case Error::none: return {};
    case Error::invalidURL: return QStringLiteral("Invalid webhook URL");
    case Error::transport: return failure.description;
    }
    return {};
}

// Folds both kinds of failure into one form for display: an invalid address becomes a failed
// result with code 0 and "Error: Invalid webhook URL".
WebhookVerificationResult WebhookVerifyOutcome::asResult() const {
    if (result) return *result;
    return WebhookVerificationResult{false, 0, QStringLiteral("Error: ") + errorDescription()};
}

// Plain settings are ready when the constructor returns, but the secrets come through callbacks,
// and until then secretKnown_ and bearerKnown_ may be false. With nothing stored, the webhook is
// off and all events are on.
WebhookManager::WebhookManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    Defaults& defaults = *d_.defaults;
    isEnabled_ = defaults.boolOr(kEnabledKey, false);
    webhookURL_ = defaults.stringOr(kURLKey);
    for (const EventInfo& e : kEvents) *flag(e.event) = defaults.boolOr(keyFor(e.event), true);
    loadSecret(kSecretAccount, kLegacySecretKey, &secretKey_, &secretKnown_);
    loadSecret(kBearerAccount, kLegacyBearerKey, &bearerToken_, &bearerKnown_);
    // Started after the settings are loaded, because onPath may trigger a push that reads them.
    if (d_.networkPath) d_.networkPath->start([this](NetworkPath::Report r) { onPath(r); });
}

WebhookManager::~WebhookManager() {
    // Its answer has nobody to go to.
    if (pushCall_ && d_.accounts) d_.accounts->cancel(*pushCall_);
    // Must follow the cancel above, as it clears pushCall_; it also stops a waiting debounce
    // timer.
    cancelSync();
}

WebhookManager& WebhookManager::shared() {
    static WebhookManager* instance = [] {
        Dependencies d;
        d.defaults = &Defaults::shared();
        d.secrets = Platform::shared().secrets;
        d.clock = Platform::shared().clock;
        d.networkPath = Platform::shared().networkPath;
        d.session = &HttpSession::systemShared();
        d.tokens = &APITokenService::shared();
        d.deviceIds = &DeviceUUIDManager::shared();
        d.accounts = &UserAccountService::shared();
        return new WebhookManager(std::move(d));
    }();
    return *instance;
}

// into and known point at members that are filled when the read is answered. known separates
// "there is no secret" from "could not be read", which an empty value alone cannot do.
void WebhookManager::loadSecret(const QString& account, const QString& legacyKey, Secret* into, bool* known) {
    if (!d_.secrets) return;
    d_.secrets->read(account, this, [this, account, legacyKey, into, known](SecretStore::ReadResult r) {
        // Set meanwhile (the account record): the newer value stands, and its own
        // keyring write removes the plain copy.
        if (*known) return;
        if (r.ok() && r.secret) {
            *into = *r.secret;
            *known = true;
            // The keyring holds it: a plain copy left by an interrupted move goes now.
            d_.defaults->remove(legacyKey);
        } else if (r.error == SecretStore::Error::notFound) {
            // notFound is a definite answer, so the secret counts as known even without an old
            // copy to move; it is then simply empty.
            const std::optional<QString> legacy = d_.defaults->stringValue(legacyKey);
            *known = true;
            if (legacy) {
                *into = Secret(*legacy);
                // The old plain-text copy goes only once the keyring holds it.
                d_.secrets->write(account, *into, this, [this, legacyKey, account](SecretStore::WriteResult w) {
                    if (w.ok()) d_.defaults->remove(legacyKey);
                    else Log::line(QStringLiteral("⚠️ WebhookManager: Cannot move %1 to the keyring: %2").arg(account, w.message));
                });
            }
        } else {
            Log::line(QStringLiteral("⚠️ WebhookManager: Cannot read %1: %2").arg(account, r.message));
            // known stays false here, so webhookValues and verifyWebhook do not take the unread
            // secret for an empty one.
            return;
        }
        // The values arrive after construction, so this tells listeners that already read the
        // settings to read them again.
        emit settingsChanged();
    });
}

// Any account other than kSecretAccount is treated as the bearer token when the old key is chosen.
void WebhookManager::storeSecret(const QString& account, const Secret& secret) {
    if (!d_.secrets) return;
    const QString legacyKey = account == kSecretAccount ? kLegacySecretKey : kLegacyBearerKey;
    auto report = [this, account, legacyKey](SecretStore::WriteResult w) {
        if (!w.ok()) {
            // The plain copy stays for the next start's move.
            Log::line(QStringLiteral("⚠️ WebhookManager: Cannot store %1: %2").arg(account, w.message));
            return;
        }
        // The keyring holds the current value: an old plain copy is stale.
        d_.defaults->remove(legacyKey);
    };
    // An empty secret removes the entry instead of storing an empty text, so clearing leaves
    // nothing behind under that account.
    if (secret.isEmpty()) d_.secrets->remove(account, this, report);
    else d_.secrets->write(account, secret, this, report);
}

// Gives a pointer so that loops over kEvents can read and write the four members alike.
bool* WebhookManager::flag(Event event) {
    switch (event) {
    case Event::transcription: return &sendTranscription_;
    case Event::processing: return &sendProcessing_;
    case Event::action: return &sendAction_;
    case Event::translation: break;
    }
    return &sendTranslation_;
}

void WebhookManager::setEnabled(bool enabled) {
    isEnabled_ = enabled;
    d_.defaults->set(kEnabledKey, enabled);
    emit settingsChanged();
    // Turned off, the service must stop forwarding: the flag goes out like the URL.
    if (!isSyncingFromAPI_) syncToServer(true);
}

// While isSyncingFromAPI_ is set the value has just come from the service, and pushing it would
// only echo it back.
void WebhookManager::setWebhookURL(const QString& url) {
    webhookURL_ = url;
    d_.defaults->set(kURLKey, url);
    emit settingsChanged();
    if (!isSyncingFromAPI_) syncToServer(true);
}

// Setting secretKnown_ makes a loadSecret answer that is still on its way give up, so it cannot
// overwrite this value. No push follows, since the payload built in runPush carries no secret.
void WebhookManager::setSecretKey(const Secret& secret) {
    secretKey_ = secret;
    secretKnown_ = true;
    storeSecret(kSecretAccount, secret);
    emit settingsChanged();
}

void WebhookManager::setBearerToken(const Secret& token) {
    bearerToken_ = token;
    bearerKnown_ = true;
    storeSecret(kBearerAccount, token);
    emit settingsChanged();
}

void WebhookManager::setEvent(Event event, bool on) {
    *flag(event) = on;
    d_.defaults->set(keyFor(event), on);
    emit settingsChanged();
    if (!isSyncingFromAPI_) syncToServer(true);
}

// Names come in kEvents order, whatever order they were switched on in, so equal settings give
// equal lists. The const_cast is needed because flag() hands out a writable pointer; it is only
// read here.
QStringList WebhookManager::enabledEvents() const {
    QStringList names;
    for (const EventInfo& e : kEvents)
        if (*const_cast<WebhookManager*>(this)->flag(e.event)) names << QString::fromLatin1(e.wireName);
    return names;
}

// None until the secret is known, so that a caller does not pass on an empty secret that was
// merely unread.
std::optional<WebhookValues> WebhookManager::webhookValues() const {
    if (!secretKnown_) return std::nullopt;
    return WebhookValues{webhookURL_, secretKey_, isEnabled_, enabledEvents()};
}

// Fields missing from the reply leave the local value alone. The flag covers exactly these setter
// calls, since each makes its decision to push before it returns.
void WebhookManager::updateFromAPISettings(const APIUserPreferences& p) {
    isSyncingFromAPI_ = true;
    if (p.webhookUrl) setWebhookURL(*p.webhookUrl);
    if (p.webhookSecret) setSecretKey(*p.webhookSecret);
    if (p.webhookEnabled) setEnabled(*p.webhookEnabled);
    if (p.webhookEvents) {
        // A list that is present is taken as complete: one holding only "action" turns the other
        // three events off, and an empty one turns all four off.
        for (const EventInfo& e : kEvents) setEvent(e.event, p.webhookEvents->contains(QString::fromLatin1(e.wireName)));
    }
    isSyncingFromAPI_ = false;
    Log::line(QStringLiteral("🔄 WebhookManager: Updated settings from API"));
}

void WebhookManager::clearLocalData() {
    // Comes first, so that a waiting push cannot send the emptied settings and a late answer is
    // ignored. The fields below are reset directly, as the setters would start a new push.
    cancelSync();
    setSyncing(false);
    setPending(false);
    isEnabled_ = false;
    webhookURL_.clear();
    for (const EventInfo& e : kEvents) {
        *flag(e.event) = true;
        d_.defaults->remove(keyFor(e.event));
    }
    d_.defaults->remove(kEnabledKey);
    d_.defaults->remove(kURLKey);
    d_.defaults->remove(kLegacySecretKey);
    d_.defaults->remove(kLegacyBearerKey);
    // An unknown secret becomes a known empty one: the delete below is what is stored.
    setSecretKey(Secret());
    setBearerToken(Secret());
}

// QRandomGenerator::system() draws from the operating system's random source, which suits a secret
// better than a seeded generator.
QString WebhookManager::makeSecret() {
    QString out;
    out.reserve(kSecretLength);
    QRandomGenerator* random = QRandomGenerator::system();
    // 248 = 4 * 62: bytes at or above it are drawn again so each character is equally likely.
    constexpr quint32 kLimit = (256 / kAlphabetSize) * kAlphabetSize;
    while (out.size() < kSecretLength) {
        // Takes the low eight bits, 0 to 255. A byte of 250 is drawn again, while 100 gives 100 %
        // 62 = 38, the letter M.
        const quint32 byte = random->generate() & 0xFFu;
        if (byte >= kLimit) continue;
        out += QLatin1Char(kAlphabet[byte % kAlphabetSize]);
    }
    return out;
}

void WebhookManager::generateSecret() { setSecretKey(Secret(makeSecret())); }

// Tests the UTF-8 bytes, the same form in which verifyWebhook puts the secret into its header.
bool WebhookManager::isSendable(const Secret& credential) {
    return HttpSession::isHeaderSafe(credential.reveal().toUtf8());
}

// Checks made before sending call done at once, before this method returns, while the outcome of
// the request arrives later. Callers must cope with both.
void WebhookManager::verifyWebhook(std::function<void(const WebhookVerifyOutcome&)> done) {
    WebhookVerifyOutcome outcome;
    const QUrl url(webhookURL_, QUrl::StrictMode);
    // Strict parsing does not repair the text. "myhost/hook" is valid as a relative path but has
    // no scheme or host, so it is refused here.
    if (webhookURL_.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        outcome.error = WebhookVerifyOutcome::Error::invalidURL;
        done(outcome);
        return;
    }
    // The secret header never travels in the clear to another machine.
    if (!ServiceEndpoints::isPermittedRequestUrl(url)) {
        outcome.result = WebhookVerificationResult{false, 0, kInsecureURLMessage};
        done(outcome);
        return;
    }
    // Known but empty credentials pass this test; it stops only those whose value has not been
    // learned.
    if (!secretKnown_ || !bearerKnown_) {
        outcome.result = WebhookVerificationResult{false, 0, QStringLiteral("The webhook secret could not be read from the keyring.")};
        done(outcome);
        return;
    }
    // A line break would split the header and let the rest of the value become
    // headers of its own; the session refuses it too, but the user is told which.
    if (!isSendable(secretKey_) || !isSendable(bearerToken_)) {
        // When neither credential can be sent, the message about the secret is the one shown.
        outcome.result = WebhookVerificationResult{
            false, 0, isSendable(secretKey_) ? kUnsendableBearerMessage : kUnsendableSecretMessage};
        done(outcome);
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutMs = d_.verifyTimeoutMs;
    // The answer is outside input: only its head is read, and shown as text.
    request.maxResponseBytes = kVerifyReplyLimit;
    request.keepTruncatedBody = true;
    request.headers = {{"Content-Type", "application/json"}, {"X-Ombrix-Secret", secretKey_.reveal().toUtf8()}};
    request.bearerToken = bearerToken_;
    const QJsonObject body{{"event", "verification.ping"},
                           {"timestamp", d_.clock->now().toUTC().toString(Qt::ISODate)},
                           {"message", "Webhook verification ping from Wispertail"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    d_.session->send(std::move(request), this, [done = std::move(done)](const HttpResponse& response) {
        WebhookVerifyOutcome outcome;
        if (response.failure) {
            outcome.error = WebhookVerifyOutcome::Error::transport;
            outcome.failure = *response.failure;
        } else if (!response.isHttp()) {
            outcome.result = WebhookVerificationResult{false, 0, QStringLiteral("Invalid response type")};
        } else {
            outcome.result = WebhookVerificationReply::result(response.status, response.body, response.truncated);
        }
        done(outcome);
    });
}

// Raising generation_ makes the callback in runPush return early. Without that, an old answer
// would reach finishPush and clear the state of a newer push. It emits nothing, so clearLocalData
// resets the visible flags itself.
void WebhookManager::cancelSync() {
    // Only the wait is stopped; a request on the wire runs to its end, unheard.
    ++generation_;
    if (debounceTimer_ != Clock::kNoTimer) d_.clock->cancel(debounceTimer_);
    debounceTimer_ = Clock::kNoTimer;
    inFlight_ = false;
    dirty_ = false;
    pushCall_.reset();
}

void WebhookManager::syncToServer(bool debounce) {
    // Counted before any early return, so a push already under way can tell that its values are
    // outdated.
    ++changes_;
    if (!isConnected_) {
        Log::line(QStringLiteral("⚠️ WebhookManager: Offline, queuing sync..."));
        if (debounceTimer_ != Clock::kNoTimer) d_.clock->cancel(debounceTimer_);
        debounceTimer_ = Clock::kNoTimer;
        setPending(true);
        // With a request still running the indicator stays on, and finishPush turns it off.
        if (!inFlight_) setSyncing(false);
        return;
    }
    setSyncing(true);
    if (inFlight_) {
        // One request at a time: finishPush sees the mark and sends the newer values.
        dirty_ = true;
        return;
    }
    if (debounceTimer_ != Clock::kNoTimer) d_.clock->cancel(debounceTimer_);
    debounceTimer_ = Clock::kNoTimer;
    if (!debounce) {
        runPush();
        return;
    }
    // A change during the wait starts it again, so a burst goes out as one push.
    debounceTimer_ = d_.clock->singleShot(kDebounceMs, this, [this] {
        // Cleared first, so that a later change does not try to cancel a timer that has already
        // fired.
        debounceTimer_ = Clock::kNoTimer;
        runPush();
    });
}

// Reads the settings at the moment of sending, so several edits made during the wait go out
// together in their final state.
void WebhookManager::runPush() {
    dirty_ = false;
    Log::line(QStringLiteral("☁️ WebhookManager: Syncing settings to server..."));
    const std::optional<Secret> token = d_.tokens ? d_.tokens->currentValidatedToken() : std::nullopt;
    if (!token || token->isEmpty() || !d_.accounts) {
        Log::line(QStringLiteral("⚠️ WebhookManager: No valid token, skipping sync"));
        setSyncing(false);
        return;
    }
    WebhookSettingsPayload payload;
    payload.deviceUUID = d_.deviceIds ? d_.deviceIds->getOrCreateDeviceUUID() : QString();
    payload.url = webhookURL_;
    payload.enabled = isEnabled_;
    payload.events = enabledEvents();
    inFlight_ = true;
    // Both counters are captured by value for comparison when the answer comes: carried shows
    // whether an edit followed, generation whether a reset did.
    const quint64 carried = changes_;
    const quint64 generation = generation_;
    pushCall_ = d_.accounts->updateWebhookSettings(
        *token, payload, this, [this, carried, generation](const AccountResult<bool>& result) {
            if (generation != generation_) return;  // reset meanwhile (signed out): not ours any more
            if (result.ok()) {
                Log::line(QStringLiteral("✅ WebhookManager: Settings synced to server"));
            } else {
                Log::line(QStringLiteral("❌ WebhookManager: Failed to sync settings: ") +
                          (result.error ? result.error->description : QString()));
            }
            finishPush(carried, result.ok());
        });
}

// If the push carried change 5 and an edit made it 6 meanwhile, success does not clear
// pendingSync_, because the service has not seen change 6.
void WebhookManager::finishPush(quint64 carried, bool ok) {
    inFlight_ = false;
    pushCall_.reset();
    // Done only when no change came after what this push carried.
    if (!ok) setPending(true);
    else if (carried == changes_) setPending(false);
    // Applies after a failure as well as a success, as the newer values have to go out either way.
    if (dirty_ && isConnected_) {
        runPush();  // the latest values, at once: their wait was spent behind this one
        return;
    }
    dirty_ = false;
    setSyncing(false);
}

// Every report other than satisfied counts as offline. On reconnecting, a pending change goes out
// without the debounce wait, or queues behind a push that is still running.
void WebhookManager::onPath(NetworkPath::Report report) {
    isConnected_ = report == NetworkPath::Report::satisfied;
    if (isConnected_ && pendingSync_) {
        Log::line(QStringLiteral("🌐 WebhookManager: Network restored, retrying pending sync..."));
        syncToServer(false);
    }
}

void WebhookManager::setSyncing(bool syncing) {
    if (isSyncing_ == syncing) return;
    isSyncing_ = syncing;
    emit syncStateChanged();
}

// Shares its signal with setSyncing, so a listener should read both states when it arrives.
void WebhookManager::setPending(bool pending) {
    if (pendingSync_ == pending) return;
    pendingSync_ = pending;
    emit syncStateChanged();
}
