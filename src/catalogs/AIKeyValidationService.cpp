/*
 * Checks API keys with their providers and keeps the keys and the times they were last verified.
 * validateAPIKey() sends the GET that createValidationRequest() builds once refusal() permits the
 * address, and turns the reply into a result; it stores neither key nor time, which is left to
 * saveAPIKey() and saveLastVerified(). Stored keys are served from the cache keys_, which
 * readStored() fills from the secret store or, failing that, from an older value in the defaults.
 * mutex_ guards keys_, absent_ and generations_; pendingReads_ is used without it and so belongs
 * to this object's thread.
 */
#include "catalogs/AIKeyValidationService.h"

#include "app/AppInfo.h"
#include "platform/CheckedNumber.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <cmath>

// The clock is dereferenced here and must not be null. The secret store, the defaults and the
// session may be: the first two are tested before use, the third has a fallback in session().
AIKeyValidationService::AIKeyValidationService(Dependencies d, QObject* parent)
    : QObject(parent),
      secrets_(d.secrets),
      clock_(*d.clock),
      defaults_(d.defaults),
      session_(d.session),
      providerHosts_(std::move(d.providerHosts)) {
    // refusal() looks up a lower-cased host, so the list has to be lower-case too.
    for (QString& host : providerHosts_) host = host.toLower();
}

// Takes the defaults installed at this moment; the null session makes session() use the shared
// one.
AIKeyValidationService::AIKeyValidationService(SecretStore* secrets, Clock& clock, QObject* parent)
    : AIKeyValidationService(Dependencies{secrets, &clock, Platform::shared().defaults, nullptr, builtInProviderHosts()},
                             parent) {}

AIKeyValidationService& AIKeyValidationService::shared() {
    static AIKeyValidationService* instance = [] {
        auto* keys = new AIKeyValidationService(Dependencies{Platform::shared().secrets, &Platform::installedClock(),
                                                             &Defaults::shared(), nullptr, builtInProviderHosts()});
        // From now on defaults() and secrets() ask for the installed objects at each call, so one
        // installed later is picked up. The clock stays the one passed above.
        keys->followInstalled_ = true;
        return keys;
    }();
    return *instance;
}

// The methods below use these two accessors instead of the members, which may be out of date in
// the shared instance.
Defaults* AIKeyValidationService::defaults() const { return followInstalled_ ? &Defaults::shared() : defaults_; }
SecretStore* AIKeyValidationService::secrets() const { return followInstalled_ ? Platform::shared().secrets : secrets_; }

QStringList AIKeyValidationService::builtInProviderHosts() {
    return {QStringLiteral("api.openai.com"),  QStringLiteral("generativelanguage.googleapis.com"),
            QStringLiteral("api.anthropic.com"), QStringLiteral("api.groq.com"),
            QStringLiteral("api.mistral.ai"),  QStringLiteral("api.deepseek.com"),
            QStringLiteral("api.x.ai"),        QStringLiteral("openrouter.ai")};
}

HttpSession& AIKeyValidationService::session() const { return session_ ? *session_ : HttpSession::systemShared(); }

// ---- validation ------------------------------------------------------------

// A key goes to a provider we know or to this machine (as every secret may), and
// encrypted unless it stays on this machine. Empty when permitted, else why not.
QString AIKeyValidationService::refusal(const QUrl& url) const {
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("the endpoint is not a valid address");
    if (!ServiceEndpoints::isPermittedRequestUrl(url))
        return QStringLiteral("a key is sent only over HTTPS, or over HTTP to this computer");
    // The whole host has to match: with the built-in list "api.openai.com" passes and
    // "eu.api.openai.com" is refused. A loopback host needs no entry.
    if (ServiceEndpoints::isLoopbackHost(url.host()) || providerHosts_.contains(url.host().toLower())) return {};
    return url.host() + QStringLiteral(" is not a known AI provider (a key is sent only to those or to this computer)");
}

// Checks the authentication method, the key's characters and the address in that order, and puts
// the key into a request only after all three. On refusal the reason goes to `why` when the caller
// gave one.
std::optional<HttpRequest> AIKeyValidationService::createValidationRequest(const Secret& key, const AIProvider& provider,
                                                                           QString* why) const {
    const auto refuse = [why](const QString& reason) -> std::optional<HttpRequest> {
        if (why) *why = reason;
        return std::nullopt;
    };
    // "Bearer" at the start wins over "key=" anywhere in the text. The text only selects the way
    // of sending; the query item below is named "key" in any case.
    const bool bearer = provider.authMethod.startsWith(QLatin1String("Bearer"));
    const bool queryItem = !bearer && provider.authMethod.contains(QLatin1String("key="));
    if (!bearer && !queryItem) {
        Log::line(QStringLiteral("Unsupported auth method: ") + provider.authMethod);
        return refuse(QStringLiteral("the provider's authentication method is not supported"));
    }
    // A control character would end up inside a header or the address.
    for (const QChar c : key.reveal())
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return refuse(QStringLiteral("the key holds a control character"));
    // Strict parsing leaves a malformed endpoint invalid instead of repairing it, so refusal()
    // turns it down.
    QUrl url(provider.endpoint, QUrl::StrictMode);
    if (const QString no = refusal(url); !no.isEmpty()) {
        Log::line(QStringLiteral("⚠️ Key check refused for ") + provider.displayName + QStringLiteral(": ") + no);
        return refuse(no);
    }

    HttpRequest request;
    request.method = "GET";
    request.timeoutMs = kTimeoutMs;
    request.headers = {{"Content-Type", "application/json"}, {"User-Agent", AppInfo::userAgent().toUtf8()}};
    if (bearer) {
        // The session turns it into "Authorization: Bearer <key>" inside its worker.
        request.bearerToken = key;
    } else {
        // Everything but the unreserved characters is escaped, so "+", "&" and "=" reach the provider as typed.
        url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(key.reveal())),
                     QUrl::StrictMode);
        // The new query replaces one the endpoint already had: the key "a+b=c" gives
        // "?key=a%2Bb%3Dc". Setting it strictly can make the address invalid, hence the second
        // check.
        if (!url.isValid()) return refuse(QStringLiteral("the endpoint is not a valid address"));
    }
    request.url = url;
    return request;
}

void AIKeyValidationService::validateAPIKey(const Secret& key, const AIProvider& provider, QObject* context,
                                            ValidationCompletion done) {
    // A null QPointer means either that no context was given or that it has been destroyed.
    // hadContext tells them apart: without a context the result is always delivered, with a
    // destroyed one it is dropped.
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    auto deliver = [guard, hadContext, done = std::move(done)](const ValidationResult& result) {
        if (hadContext && !guard) return;
        if (done) done(result);
    };
    // For answers known before any request is sent: queued, so that `done` does not run while the
    // caller is still inside validateAPIKey().
    auto deliverLater = [this, deliver](ValidationResult result) {
        QMetaObject::invokeMethod(this, [deliver, result] { deliver(result); }, Qt::QueuedConnection);
    };

    // An empty key is invalid without asking the provider.
    if (key.isEmpty()) return deliverLater(ValidationResult::invalid());
    QString why;
    auto request = createValidationRequest(key, provider, &why);
    if (!request)
        return deliverLater(ValidationResult::networkError(QStringLiteral("Failed to create validation request: ") + why));

    session().send(std::move(*request), this, [deliver](const HttpResponse& response) {
        if (response.failure) {
            // The user gets the handler's wording for the class of error, not the raw failure.
            const NetworkErrorType type = NetworkErrorHandler::classifyError(*response.failure);
            deliver(ValidationResult::networkError(
                NetworkErrorHandler::getUserFriendlyMessage(type, NetworkErrorContext::network)));
        } else if (!response.isHttp()) {
            deliver(ValidationResult::networkError(QStringLiteral("Invalid response")));
        } else if (response.status >= 200 && response.status <= 299) {
            deliver(ValidationResult::valid());
        } else if (response.status == 401 || response.status == 403) {
            // Only 401 and 403 are taken as a verdict on the key. Any other status outside 200 to
            // 299 leaves the question open: 429 is reported as the network error "HTTP 429".
            deliver(ValidationResult::invalid());
        } else {
            deliver(ValidationResult::networkError(QStringLiteral("HTTP ") + QString::number(response.status)));
        }
    });
}

// ---- verification time -----------------------------------------------------

std::optional<QDateTime> AIKeyValidationService::getLastVerified(const QString& providerId) const {
    if (!defaults()) return std::nullopt;
    const double seconds = defaults()->doubleOr(kVerifiedPrefix + providerId, 0.0);
    // Written as a negated comparison so that NaN is turned away along with zero, the default for
    // "never verified", and negative values.
    if (!(seconds > 0.0)) return std::nullopt;
    // Cuts to whole milliseconds: 12.3456 seconds become 12345. A number that does not convert
    // gives no date.
    const auto ms = CheckedNumber::exactInteger<qint64>(std::floor(seconds * 1000.0));
    if (!ms) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
}

std::optional<QString> AIKeyValidationService::getLastVerifiedString(const QString& providerId) const {
    const auto verified = getLastVerified(providerId);
    if (!verified) return std::nullopt;
    // Both times are made local because the tests below compare calendar days as the user sees
    // them.
    const QDateTime date = verified->toLocalTime();
    const QDateTime now = clock_.now().toLocalTime();
    const QLocale locale;
    QString pattern;
    if (date.date() == now.date()) {
        pattern = QStringLiteral("'Today at' h:mm AP");
    } else if (date.date() == now.date().addDays(-1)) {
        // Goes by the date, not by hours passed: at 0:10 a check made at 23:50 is already
        // "Yesterday".
        pattern = QStringLiteral("'Yesterday at' h:mm AP");
    } else {
        const int first = int(locale.firstDayOfWeek());
        // Steps back to the first day of the locale's week; adding 7 keeps the remainder from
        // going negative. With Sunday (7) first and today a Wednesday (3), (3 - 7 + 7) % 7 = 3
        // days back is Sunday. With Monday (1) first and today a Sunday, it is 6 days back.
        const QDate weekStart = now.date().addDays(-((now.date().dayOfWeek() - first + 7) % 7));
        const bool thisWeek = date.date() >= weekStart && date.date() < weekStart.addDays(7);
        pattern = thisWeek ? QStringLiteral("dddd 'at' h:mm AP") : QStringLiteral("MMM d, yyyy 'at' h:mm AP");
    }
    // Day and month names follow the default locale; the quoted words in the patterns stay
    // English.
    return locale.toString(date, pattern);
}

void AIKeyValidationService::forgetLastVerified(const QString& providerId) {
    if (defaults()) defaults()->remove(kVerifiedPrefix + providerId);
}

void AIKeyValidationService::saveLastVerified(const QString& providerId) {
    if (!defaults()) return;
    // Stored in seconds, the unit getLastVerified() expects; change both together.
    defaults()->set(kVerifiedPrefix + providerId, double(clock_.now().toMSecsSinceEpoch()) / 1000.0);
}

// ---- stored keys -----------------------------------------------------------

quint64 AIKeyValidationService::generation(const QString& provider) const {
    // Counts the saves made for a provider, 0 before the first. readStored() compares two counts
    // to notice a save made while it waited.
    QMutexLocker locker(&mutex_);
    return generations_.value(provider);
}

// Leaves the generation alone: a key read from storage is not a new save and must not make other
// reads drop their answers.
void AIKeyValidationService::remember(const QString& provider, const Secret& key) {
    QMutexLocker locker(&mutex_);
    keys_.insert(provider, key);
}

// Answers at once from the cache, else with the old value in the defaults, else with an empty key,
// and queues a read of the store for next time. An empty result can therefore mean "not read yet";
// the overload with a callback waits for the store's answer.
Secret AIKeyValidationService::loadAPIKey(const QString& forProvider) const {
    {
        // Held for the lookup only; the defaults and the store are called without the lock.
        QMutexLocker locker(&mutex_);
        if (auto it = keys_.constFind(forProvider); it != keys_.constEnd()) return *it;
    }
    const std::optional<QString> legacy =
        defaults() ? defaults()->stringValue(kLegacyKeyPrefix + forProvider) : std::nullopt;
    {
        QMutexLocker locker(&mutex_);
        // Without this, each request for a missing key would ask the store again. An old value in
        // the defaults overrides the mark, since the read is also what moves it into the store.
        if (!legacy && absent_.contains(forProvider)) return Secret();
    }
    // Not read yet: the keychain is asked on the main loop, so the next read finds it.
    auto* self = const_cast<AIKeyValidationService*>(this);
    QMetaObject::invokeMethod(
        self,
        [self, forProvider] {
            {
                QMutexLocker locker(&self->mutex_);
                // A save or another read may have filled the cache while this call waited in the
                // queue.
                if (self->keys_.contains(forProvider)) return;
            }
            if (self->pendingReads_.contains(forProvider)) return;
            // Calls that arrive before the answer share one read. The mark is set before
            // readStored() because without a secret store the callback that removes it runs at
            // once.
            self->pendingReads_.insert(forProvider);
            self->readStored(forProvider, [self, forProvider](Secret) { self->pendingReads_.remove(forProvider); });
        },
        Qt::QueuedConnection);
    // The old value is usable right away, before the store has answered.
    return legacy ? Secret(*legacy) : Secret();
}

// Asks the store even when the key is cached. Without a secret store `done` runs before this
// returns. As in validateAPIKey(), a context destroyed in the meantime drops the answer.
void AIKeyValidationService::loadAPIKey(const QString& forProvider, QObject* context, std::function<void(Secret)> done) {
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    readStored(forProvider, [guard, hadContext, done = std::move(done)](Secret key) {
        if (hadContext && !guard) return;
        if (done) done(std::move(key));
    });
}

// Fills the cache ahead of time, so that loadAPIKey() without a callback finds the keys. To be
// called on this object's thread, because pendingReads_ has no lock.
void AIKeyValidationService::loadStoredKeys(const QStringList& providers) {
    for (const QString& provider : providers) {
        if (pendingReads_.contains(provider)) continue;
        pendingReads_.insert(provider);
        readStored(provider, [this, provider](Secret) { pendingReads_.remove(provider); });
    }
}

// Brings a key from storage into the cache. A save made during the read comes first, then the
// store's key, then the old value in the defaults, else an empty key; each branch calls `then`
// once.
void AIKeyValidationService::readStored(const QString& provider, std::function<void(Secret)> then) {
    const QString legacyKey = kLegacyKeyPrefix + provider;
    // A function rather than a value, so the defaults are read when the store answers and not when
    // the read starts.
    auto legacyValue = [this, legacyKey]() -> std::optional<QString> {
        return defaults() ? defaults()->stringValue(legacyKey) : std::nullopt;
    };
    // With no store the defaults are the only source, and nothing can be saved in between, so no
    // generation is compared.
    if (!secrets()) {
        const auto legacy = legacyValue();
        Secret key = legacy ? Secret(*legacy) : Secret();
        if (legacy) remember(provider, key);
        then(key);
        return;
    }
    // Has to be taken before the read starts. If it is 0 and a save raises it to 1 meanwhile, the
    // answer finds 1 instead of 0 and its older key does not overwrite the new one in the cache.
    const quint64 started = generation(provider);
    secrets()->read(secretAccount(provider), this,
                   [this, provider, legacyKey, legacyValue, started, then](SecretStore::ReadResult r) {
                       if (generation(provider) != started) {
                           // A save came first: it is the key now.
                           QMutexLocker locker(&mutex_);
                           const Secret current = keys_.value(provider);
                           // Released before the callback, which may come back through
                           // loadAPIKey() and ask for the same mutex.
                           locker.unlock();
                           then(current);
                           return;
                       }
                       if (r.secret) {
                           remember(provider, *r.secret);
                           then(*r.secret);
                           return;
                       }
                       const auto legacy = legacyValue();
                       if (!legacy) {
                           // Only "not found" shows that there is no key. After any other error
                           // the provider stays unmarked, so a later loadAPIKey() asks again.
                           if (r.error == SecretStore::Error::notFound) {
                               QMutexLocker locker(&mutex_);
                               absent_.insert(provider);
                           }
                           then(Secret());
                           return;
                       }
                       const Secret key(*legacy);
                       // Cached before the move below, so the key can be used whether or not the
                       // write succeeds.
                       remember(provider, key);
                       // Only a keychain that answered "none" takes the old value; while it is
                       // unavailable the old value stays where it is.
                       if (r.error == SecretStore::Error::notFound) {
                           secrets()->write(secretAccount(provider), key, this,
                                           [this, provider, legacyKey, text = *legacy](SecretStore::WriteResult w) {
                                               // The old value is still in the defaults at this
                                               // point, where a later read can find it.
                                               if (!w.ok()) {
                                                   Log::line(QStringLiteral("⚠️ Could not move the API key for ") +
                                                             provider + QStringLiteral(" into the keychain: ") +
                                                             w.message);
                                                   return;
                                               }
                                               // Removed only once the store has confirmed the
                                               // write, and only while it is still the text that
                                               // was copied; a different value put there since is
                                               // left alone.
                                               if (defaults() && defaults()->stringValue(legacyKey) == text)
                                                   defaults()->remove(legacyKey);
                                               Log::line(QStringLiteral("🔑 Moved the API key for ") + provider +
                                                         QStringLiteral(" into the keychain"));
                                           });
                       }
                       // Does not wait for the write above to finish.
                       then(key);
                   });
}

// The cache changes first, so loadAPIKey() returns the new key at once, without waiting for the
// store to write it.
void AIKeyValidationService::saveAPIKey(const Secret& key, const QString& forProvider) {
    {
        QMutexLocker locker(&mutex_);
        keys_.insert(forProvider, key);
        // The provider has a key now, so the mark from an earlier "not found" no longer holds.
        absent_.remove(forProvider);
        // Makes a readStored() still waiting for its answer take the key saved here. Raised under
        // the same lock as the insert, so whoever sees the new count also finds the new key.
        generations_[forProvider] += 1;
    }
    if (defaults()) defaults()->remove(kLegacyKeyPrefix + forProvider);
    if (secrets()) {
        secrets()->write(secretAccount(forProvider), key, this, [forProvider](SecretStore::WriteResult w) {
            if (!w.ok())
                Log::line(QStringLiteral("⚠️ Could not store the API key for ") + forProvider +
                          QStringLiteral(": ") + w.message);
        });
    }
    Log::line(QStringLiteral("🔑 API key saved for provider: ") + forProvider);
}
