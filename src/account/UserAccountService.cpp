/*
 * Sends account requests and keeps the result of the last successful verification. Each public
 * request first asks requestProblem() whether it can be sent, builds a JSON body and goes through
 * send(), which numbers the call, tracks it for cancel() and guards the completion against a
 * vanished context. Both verifications end in finishVerification(), which sorts failures by source
 * and, on success, publishes token and account through setVerified(). refreshStats() repeats the
 * full verification with the token kept there, so it needs an earlier success. Webhook updates use
 * the same sending path but leave the held account alone.
 */
#include "account/UserAccountService.h"

#include "account/WebhookManager.h"
#include "app/AppInfo.h"
#include "app/DeviceUUIDManager.h"
#include "app/NotificationCenter.h"
#include "model/ContextSettings.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <variant>

namespace {
// Given to every request that send() builds.
constexpr int kTimeoutMs = 10'000;

// `source` keeps its default, service, so asNetworkFailure() builds its answer from this code and
// text.
UserAccountError serviceError(int code, QString description) {
    UserAccountError e;
    e.code = code;
    e.description = std::move(description);
    return e;
}

// Runs `f` on the next turn of the main loop, unless `context` is gone by then.
void later(QObject* context, std::function<void()> f) {
    // Queued even when the caller is already on that thread, so the completion can't run before
    // the calling method has returned its id.
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

// A request refused before it is sent answers on a later turn, as a sent one would.
template <typename Done>
UserAccountService::CallId failLater(QObject* target, const Done& done, const QString& text) {
    // The returned 0 is never a real call, because nextCall_ starts at 1; cancel(0) therefore
    // finds nothing and does nothing. The template lets one helper serve both completion types.
    later(target, [done, text] { done({std::nullopt, serviceError(0, text)}); });
    return 0;
}

// Longer wording of a decoding error for the log. finishVerification() writes it for the full
// verification, in addition to the error's own description().
QString decodingDiagnosis(const AccountDecodingError& e) {
    using K = AccountDecodingError::Kind;
    switch (e.kind) {
    case K::keyNotFound: return "   Missing key '" + e.key + "' in context: " + e.context;
    case K::typeMismatch: return "   Type mismatch for type '" + e.expectedType + "' in context: " + e.context;
    case K::valueNotFound: return "   Value not found for type '" + e.expectedType + "' in context: " + e.context;
    case K::dataCorrupted: break;
    }
    return "   Data corrupted in context: " + e.context;
}
}  // namespace

NetworkFailure UserAccountError::asNetworkFailure() const {
    // Only the member that matches `source` holds real data. A decoding error has no HTTP status
    // of its own, so it is passed on as status 0 with its description.
    switch (source) {
    case Source::transport: return transport;
    case Source::decoding: return NetworkFailure::ofStatus(0, decoding.description());
    case Source::service: break;
    }
    return NetworkFailure::ofStatus(code, description);
}

UserAccountService::UserAccountService(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

UserAccountService& UserAccountService::shared() {
    // Allocated once and not deleted, so references to it stay valid until the process ends.
    // professionKey stays unset here, which makes fullBody() read the stored profession.
    static UserAccountService* instance = [] {
        Dependencies d;
        d.defaults = &Defaults::shared();
        d.session = &HttpSession::systemShared();
        d.deviceIds = &DeviceUUIDManager::shared();
        d.notifications = &NotificationCenter::shared();
        d.webhook = [] { return WebhookManager::shared().webhookValues(); };
        return new UserAccountService(std::move(d));
    }();
    return *instance;
}

// Common path of all account requests. `done` receives the raw response and whether cancel() was
// called for it; judging status and body is left to the caller's lambda.
UserAccountService::CallId UserAccountService::send(Kind kind, const Secret& token, const QByteArray& body,
                                                    QObject* context,
                                                    std::function<void(const HttpResponse&, bool)> done) {
    const CallId id = nextCall_++;
    HttpRequest request;
    request.method = "POST";
    request.url = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/user"));
    request.bearerToken = token;
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept", "application/json"},
                       {"User-Agent", AppInfo::userAgent().toUtf8()}};
    request.body = body;
    request.timeoutMs = kTimeoutMs;
    request.tag = static_cast<int>(kind);
    QPointer<QObject> guard(context);
    // A null guard alone is ambiguous: it may mean that no context was given or that it has been
    // destroyed. This flag keeps the two apart, so a call without context still completes.
    const bool hasContext = context != nullptr;
    const HttpSession::RequestId rid =
        d_.session->send(std::move(request), this, [this, id, guard, hasContext, done](const HttpResponse& r) {
            // Both records are cleared before the context test, so a call whose context has gone
            // leaves nothing behind. Its reply is then dropped whole: finishVerification() does
            // not run, and neither token nor account is published.
            inFlight_.remove(id);
            const bool cancelled = cancelled_.remove(id);
            if (hasContext && !guard) return;
            done(r, cancelled);
        });
    // The completion has to come after the session's send() has returned, because it removes the
    // entry that is only added here.
    inFlight_.insert(id, rid);
    return id;
}

// An unknown or already finished id is ignored. The mark is set before the session is told, so the
// completion sees it even if the session were to answer at once.
void UserAccountService::cancel(CallId id) {
    const auto it = inFlight_.constFind(id);
    if (it == inFlight_.constEnd()) return;
    cancelled_.insert(id);
    d_.session->cancel(*it);
}

// Turns a raw response into one result and calls `done` exactly once on every path. The checks go
// from the outside in: transport, HTTP, status, body. Each relies on the ones before it; the body
// is decoded only for status 200.
void UserAccountService::finishVerification(Kind kind, const Secret& token, const HttpResponse& response,
                                            bool cancelled, const ReplyDone& done) {
    AccountResult<UserAccountResponse> result;
    if (cancelled || response.failure) {
        // A cancelled call must report cancellation whatever the session delivered. If a 200 reply
        // arrives after cancel(), response.failure is empty and a cancelled failure is made up, so
        // the reply is not published. The second branch may dereference response.failure: it is
        // reached only when the call was not cancelled, and so failed, or when the failure is
        // itself a cancellation.
        const NetworkFailure failure = cancelled && !(response.failure && response.failure->isCancelled())
                                           ? NetworkFailure::ofTransport(NetworkFailure::Transport::cancelled)
                                           : *response.failure;
        // Cancellation is an expected end and is not logged as an error.
        if (!failure.isCancelled())
            Log::line("❌ UserAccount: " +
                      NetworkErrorHandler::getErrorTypeDescription(NetworkErrorHandler::classifyError(failure)) + ": " +
                      failure.description);
        UserAccountError e;
        e.source = UserAccountError::Source::transport;
        e.code = failure.code;
        e.description = failure.description;
        e.transport = failure;
        result.error = e;
        done(result);
        return;
    }
    if (!response.isHttp()) {
        result.error = serviceError(0, QStringLiteral("Invalid response"));
        done(result);
        return;
    }
    if (response.status != 200) {
        // The full verification reports fixed texts, such as "Server error: 503", while the token
        // check passes on the server's own words.
        if (kind == Kind::full) {
            result.error = response.status == 401
                               ? serviceError(401, QStringLiteral("Invalid API token"))
                               : serviceError(response.status, "Server error: " + QString::number(response.status));
        } else {
            QStringDecoder utf8(QStringDecoder::Utf8);
            // decode() does its work when the result is converted to QString, so hasError() must
            // be asked after this line. A body that is not valid UTF-8 is replaced as a whole.
            QString text = utf8.decode(response.body);
            if (utf8.hasError()) text = QStringLiteral("Unknown error");
            // The refusal's text is shown to the user; a reply may echo the request, so the log has its size.
            Log::line(QStringLiteral("❌ Token verification failed with status %1: %2 bytes")
                          .arg(response.status)
                          .arg(response.body.size()));
            result.error = serviceError(response.status, text);
        }
        done(result);
        return;
    }
    auto decoded = UserAccountResponse::decode(response.body);
    if (auto* error = std::get_if<AccountDecodingError>(&decoded)) {
        Log::line("❌ JSON Decoding Error: " + error->description());
        if (kind == Kind::full) Log::line(decodingDiagnosis(*error));
        UserAccountError e;
        e.source = UserAccountError::Source::decoding;
        e.description = error->description();
        e.decoding = *error;
        result.error = e;
        done(result);
        return;
    }
    const auto& reply = std::get<UserAccountResponse>(decoded);
    // Published before `done` runs, so the completion already finds the new values in
    // accountInfo() and lastVerifiedToken(). changed() is emitted inside this call, so directly
    // connected listeners run before the user's UUID is stored below.
    setVerified(token, reply);
    d_.defaults->set(kUserUUIDKey, reply.user.uuid);
    Log::line(QStringLiteral("✅ UserAccount: Verified account, realtime channel %1")
                  .arg(reply.reverb.status ? QStringLiteral("on") : QStringLiteral("off")));
    result.value = reply;
    done(result);
}

// Checks the same address that send() will build, so a bad one is reported as "Invalid URL"
// without a request.
std::optional<QString> UserAccountService::requestProblem(const Secret& token) const {
    if (token.isEmpty()) return QStringLiteral("Token cannot be empty");
    if (!ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/user")).isValid()) return QStringLiteral("Invalid URL");
    return std::nullopt;
}

UserAccountService::CallId UserAccountService::verifyTokenOnly(const Secret& token, QObject* context, ReplyDone done) {
    QObject* target = context ? context : this;
    if (const std::optional<QString> problem = requestProblem(token)) return failLater(target, done, *problem);
    // Only the device is named here; checking a token this way sends no preferences.
    QJsonObject body{{"device_uuid", d_.deviceIds->getOrCreateDeviceUUID()}};
    return send(Kind::verifyOnly, token, QJsonDocument(body).toJson(QJsonDocument::Compact), context,
                [this, token, done](const HttpResponse& r, bool cancelled) {
                    finishVerification(Kind::verifyOnly, token, r, cancelled, done);
                });
}

// The language must match a table name in full, ignoring case, while the accent need only contain
// one of the words. "English" with "British (London)" gives "en-GB". The accent counts for English
// alone: "French" with "Canadian" gives "fr-FR". Languages not in the table give "en-US".
QString UserAccountService::getLanguageCode(const QString& language, const std::optional<QString>& accent) {
    const QString name = language.toLower();
    if (name == "english") {
        if (!accent) return QStringLiteral("en-US");
        const QString a = accent->toLower();
        static const std::pair<const char*, const char*> accents[] = {
            {"indian", "en-IN"}, {"british", "en-GB"}, {"australian", "en-AU"}, {"canadian", "en-CA"}};
        // The first match in table order wins, so an accent that holds both "british" and "indian"
        // gives "en-IN".
        for (const auto& [word, code] : accents)
            if (a.contains(QLatin1String(word))) return QString::fromLatin1(code);
        return QStringLiteral("en-US");
    }
    static const std::pair<const char*, const char*> languages[] = {
        {"spanish", "es-ES"}, {"french", "fr-FR"},   {"german", "de-DE"},  {"italian", "it-IT"},
        {"portuguese", "pt-PT"}, {"russian", "ru-RU"}, {"japanese", "ja-JP"}, {"chinese", "zh-CN"},
        {"korean", "ko-KR"},   {"arabic", "ar-SA"},  {"hindi", "hi-IN"}};
    for (const auto& [n, code] : languages)
        if (name == QLatin1String(n)) return QString::fromLatin1(code);
    return QStringLiteral("en-US");
}

// Unlike the language lookup, this compares the exact spelling, including case: "Canada" gives
// "CA". Anything not in the table gives "US".
QString UserAccountService::getRegionCode(const QString& region) {
    static const std::pair<const char*, const char*> regions[] = {
        {"United States", "US"}, {"United Kingdom", "GB"}, {"Canada", "CA"}, {"Australia", "AU"},
        {"India", "IN"},         {"Germany", "DE"},        {"France", "FR"}, {"Spain", "ES"},
        {"Italy", "IT"},         {"Japan", "JP"},          {"China", "CN"},  {"Brazil", "BR"},
        {"Mexico", "MX"},        {"Russia", "RU"},         {"South Africa", "ZA"}};
    for (const auto& [n, code] : regions)
        if (region == QLatin1String(n)) return QString::fromLatin1(code);
    return QStringLiteral("US");
}

// Builds the body of the full verification from stored settings and the given webhook values. The
// webhook secret is in it as plain text, so the returned bytes must stay out of the log.
QByteArray UserAccountService::fullBody(const WebhookValues& webhook) const {
    const Defaults& s = *d_.defaults;
    const QString timezone = s.stringValue("SelectedTimezone").value_or(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    // An injected source takes precedence over the stored profession; "general" is the fallback
    // for the stored one only.
    const QString profession =
        d_.professionKey ? d_.professionKey() : s.stringOr("SelectedProfession", QStringLiteral("general"));
    const ContextSettings context = ContextSettings::load(s);
    const QString language = s.stringOr("SelectedLanguage", QStringLiteral("English"));
    const std::optional<QString> accent = s.stringValue("SelectedLanguageAccent");
    const QString region = s.stringOr("SelectedRegion", QStringLiteral("United States"));

    // The accent goes out under two keys, as an empty string when none is stored.
    // getLanguageCode() gets the optional itself, since for English "no accent" is a case of its
    // own there.
    QJsonObject p{{"language", language},
                  {"language_accent", accent.value_or(QString())},
                  {"accent", accent.value_or(QString())},
                  {"language_code", getLanguageCode(language, accent)},
                  {"region", region},
                  {"region_code", getRegionCode(region)},
                  {"timezone", timezone},
                  {"profession", profession},
                  {"webhook_url", webhook.url},
                  {"webhook_secret", webhook.secret.reveal()},
                  {"webhook_enabled", webhook.enabled},
                  {"webhook_events", QJsonArray::fromStringList(webhook.events)}};
    // The pointers refer to members of `context`, which lives until the end of the function.
    // Unlike the accent, an empty field here is left out of the object instead of being sent as
    // "".
    const std::pair<const char*, const QString*> fields[] = {
        {"name", &context.name},       {"email", &context.email},         {"phone", &context.phoneNumber},
        {"meeting_link", &context.meetingLink}, {"address", &context.address}, {"google_map", &context.googleMap},
        {"miscellaneous", &context.miscellaneous}};
    for (const auto& [key, value] : fields)
        if (!value->isEmpty()) p.insert(QLatin1String(key), *value);
    const QJsonObject body{{"device_uuid", d_.deviceIds->getOrCreateDeviceUUID()}, {"preferences", p}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

UserAccountService::CallId UserAccountService::verifyToken(const Secret& token, QObject* context, ReplyDone done) {
    QObject* target = context ? context : this;
    if (const std::optional<QString> problem = requestProblem(token)) return failLater(target, done, *problem);
    // Asked only once the token and address have passed, so a refused call does not read the
    // webhook values. A missing callback counts the same as unreadable values.
    const std::optional<WebhookValues> webhook = d_.webhook ? d_.webhook() : std::nullopt;
    // Without the webhook secret the body would overwrite the account's with nothing.
    if (!webhook) return failLater(target, done, QStringLiteral("Webhook settings unavailable"));
    return send(Kind::full, token, fullBody(*webhook), context,
                [this, token, done](const HttpResponse& r, bool cancelled) {
                    finishVerification(Kind::full, token, r, cancelled, done);
                });
}

// Repeats the full verification with the last verified token. A failure leaves the previously
// published account and token in place. No call id is returned to the caller.
void UserAccountService::refreshStats(QObject* context, ReplyDone done) {
    if (!lastVerifiedToken_ || lastVerifiedToken_->isEmpty()) {
        // isLoading_ is not touched on this path, so no changed() is emitted.
        later(context ? context : this,
              [done] { done({std::nullopt, serviceError(0, QStringLiteral("No valid token available"))}); });
        return;
    }
    isLoading_ = true;
    emit changed();
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // The service passes itself as context, not the caller's: isLoading_ must be reset and the
    // account published even if the caller has gone. The caller's context is tested separately,
    // just before `done`.
    verifyToken(*lastVerifiedToken_, this, [this, guard, hasContext, done](const AccountResult<UserAccountResponse>& r) {
        isLoading_ = false;
        emit changed();
        // By now setVerified() has run, so whoever reacts to this notification reads the new
        // account.
        if (r.ok() && d_.notifications) d_.notifications->post(kAccountDataUpdated);
        if (hasContext && !guard) return;
        done(r);
    });
}

UserAccountService::CallId UserAccountService::updateWebhookSettings(const Secret& token,
                                                                     const WebhookSettingsPayload& settings,
                                                                     QObject* context, WebhookDone done) {
    QObject* target = context ? context : this;
    if (const std::optional<QString> problem = requestProblem(token)) return failLater(target, done, *problem);
    // The device id comes from the payload, not from deviceIds, and the secret is not part of the
    // object.
    const QJsonObject webhook{{"url", settings.url},
                              {"enabled", settings.enabled},
                              {"events", QJsonArray::fromStringList(settings.events)}};
    const QJsonObject body{{"device_uuid", settings.deviceUUID}, {"webhook", webhook}};
    return send(Kind::webhook, token, QJsonDocument(body).toJson(QJsonDocument::Compact), context,
                [done](const HttpResponse& r, bool cancelled) {
                    AccountResult<bool> result;
                    if (cancelled || r.failure) {
                        // The session's own failure is used when there is one; a cancelled call
                        // that got a reply after all is reported as cancelled.
                        const NetworkFailure f = r.failure ? *r.failure
                                                           : NetworkFailure::ofTransport(NetworkFailure::Transport::cancelled);
                        Log::line("❌ Failed to update webhook settings: " + f.description);
                        UserAccountError e;
                        e.source = UserAccountError::Source::transport;
                        e.code = f.code;
                        e.description = f.description;
                        e.transport = f;
                        result.error = e;
                    } else if (!r.isHttp()) {
                        result.error = serviceError(0, QStringLiteral("Invalid response"));
                    } else if (r.status == 200 || r.status == 201) {
                        // Either status is success on its own; the body is not read.
                        result.value = true;
                    } else if (r.status == 401) {
                        result.error = serviceError(401, QStringLiteral("Invalid API token"));
                    } else {
                        result.error = serviceError(r.status, "HTTP " + QString::number(r.status) + " error");
                    }
                    done(result);
                });
}

// Makes hasValidData() false and lets refreshStats() refuse until setVerified() is called again.
// The stored user UUID is not removed here.
void UserAccountService::clearAccountInfo() {
    accountInfo_.reset();
    lastVerifiedToken_.reset();
    errorMessage_.reset();
    emit changed();
}

// Token and account are both set before the signal, so listeners never see one without the other.
// Storing the user's UUID is not done here but in finishVerification().
void UserAccountService::setVerified(const Secret& token, const UserAccountResponse& reply) {
    lastVerifiedToken_ = token;
    accountInfo_ = reply;
    emit changed();
}
