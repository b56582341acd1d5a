/*
 * Keeps the published list of AI providers and refreshes it over HTTP. Construction publishes the
 * stored copy, or the built-in list when there is no usable one, then queues a check that starts a
 * fetch if the copy has expired. A fetch ends either by publishing and storing the decoded reply
 * or in fail(), and both paths then run the same finishing step. State changes go through publish,
 * setLoading and setError, which emit the matching signals.
 */
#include "catalogs/AIProviderService.h"

#include "app/AppInfo.h"
#include "app/NotificationCenter.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QMetaObject>

namespace {
const QString kUndecodable = QStringLiteral("The data couldn't be read because it isn't in the correct format.");

QString generalMessage(const NetworkFailure& failure) {
    return NetworkErrorHandler::getUserFriendlyMessage(NetworkErrorHandler::classifyError(failure),
                                                       NetworkErrorContext::network);
}
}  // namespace

// The check is queued, so the constructor returns before a request can start and its creator can
// connect to the signals first. It needs a running event loop, and it is dropped if this object is
// destroyed before then.
AIProviderService::AIProviderService(Defaults& defaults, Clock& clock, HttpSession& session,
                                     NotificationCenter& notifications, QObject* parent)
    : QObject(parent), defaults_(&defaults), clock_(&clock), session_(session), notifications_(notifications) {
    loadCachedProviders();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (shouldFetchProviders()) fetchProviders();
        },
        Qt::QueuedConnection);
}

// Leaves defaults_ and clock_ null, which makes the accessors below look up the installed ones at
// each call.
AIProviderService::AIProviderService(HttpSession& session, NotificationCenter& notifications, QObject* parent)
    : QObject(parent), session_(session), notifications_(notifications) {
    loadCachedProviders();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (shouldFetchProviders()) fetchProviders();
        },
        Qt::QueuedConnection);
}

AIProviderService& AIProviderService::shared() {
    // Allocated once and not deleted here, so no destructor runs for it during static teardown.
    static AIProviderService* instance = new AIProviderService(HttpSession::systemShared(), NotificationCenter::shared());
    return *instance;
}

Defaults& AIProviderService::defaults() const { return defaults_ ? *defaults_ : Defaults::shared(); }
Clock& AIProviderService::clock() const { return clock_ ? *clock_ : *Platform::shared().clock; }

std::optional<AIProvider> AIProviderService::getProvider(const QString& id) const {
    for (const AIProvider& p : availableProviders_)
        if (p.id == id) return p;
    return std::nullopt;
}

double AIProviderService::nowSeconds() const { return double(clock().now().toMSecsSinceEpoch()) / 1000.0; }

bool AIProviderService::shouldFetchProviders() const {
    if (availableProviders_.isEmpty()) return true;
    // A missing timestamp reads as 0, so the age is counted from 1970 and the copy is stale. An
    // age of exactly 3600 seconds still counts as fresh.
    const double age = nowSeconds() - defaults().doubleOr(kCacheTimestampKey, 0.0);
    return age > kCacheLifetimeSeconds;
}

void AIProviderService::loadCachedProviders() {
    if (const auto data = defaults().dataValue(kCacheKey)) {
        auto cached = AIProviders::decodeCache(*data);
        // A copy that cannot be decoded or holds no providers falls through to the built-in list.
        // Age is not considered here, so an expired copy is still shown until a fetch replaces it.
        if (cached && !cached->isEmpty()) {
            publish(std::move(*cached));
            return;
        }
    }
    loadDefaultProviders();
}

void AIProviderService::loadDefaultProviders() { publish(AIProviders::builtInProviders()); }

void AIProviderService::publish(QList<AIProvider> providers) {
    availableProviders_ = std::move(providers);
    emit availableProvidersChanged();
}

void AIProviderService::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void AIProviderService::setError(std::optional<QString> message) {
    if (errorMessage_ == message) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

// The error is set before loading ends, so a listener to isLoadingChanged already sees the
// message. With `republishCopy` the list is reloaded from the stored copy or the built-ins;
// without it the current list stays.
void AIProviderService::fail(const QString& message, bool republishCopy) {
    Log::line(QStringLiteral("❌ Failed to fetch AI providers: ") + message);
    setError(message);
    setLoading(false);
    if (republishCopy) loadCachedProviders();
}

void AIProviderService::fetchProviders(std::function<void()> done) {
    setLoading(true);
    setError(std::nullopt);
    // Shared by all outcomes: listeners to fetchFinished are told before the caller's `done` runs,
    // and `done` may be empty.
    auto finish = [this, done = std::move(done)] {
        emit fetchFinished();
        if (done) done();
    };

    const QUrl url = ServiceEndpoints::apiUrl(defaults(), kPath);
    if (!url.isValid() || !ServiceEndpoints::isPermittedRequestUrl(url)) {
        fail(QStringLiteral("Invalid URL"), false);
        // Queued because nothing was sent: `done` must not run inside the call to fetchProviders.
        QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
        return;
    }

    // No token: the catalogue is public.
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutMs = kTimeoutMs;
    request.headers = {{"User-Agent", AppInfo::userAgent().toUtf8()}};
    session_.send(std::move(request), this, [this, finish](const HttpResponse& response) {
        // The order matters: a transport failure is handled first, then a reply that is not HTTP,
        // then the status, and only a 200 body is decoded. A 503, for example, gives "Failed to
        // fetch AI providers (HTTP 503)" and leaves the list alone.
        if (response.failure) {
            fail(generalMessage(*response.failure), true);
        } else if (!response.isHttp()) {
            fail(QStringLiteral("Invalid response"), false);
        } else if (response.status != 200) {
            fail(QStringLiteral("Failed to fetch AI providers (HTTP %1)").arg(response.status), false);
        } else if (auto providers = AIProviders::decodeReply(response.body); !providers) {
            // An undecodable body is wrapped as a NetworkFailure so that its message comes from
            // the same classification as transport errors.
            fail(generalMessage(NetworkFailure::ofStatus(4864, kUndecodable)), true);
        } else if (providers->isEmpty()) {
            // An empty catalogue would leave the pane with nothing: keep what is shown, cache nothing.
            fail(QStringLiteral("Failed to fetch AI providers (no providers in the reply)"), false);
        } else {
            // The new list is in place before loading ends, so whoever reacts to isLoadingChanged
            // reads the fresh providers.
            publish(*providers);
            setLoading(false);
            // The timestamp is written only if storing the copy reports success. Otherwise an
            // older copy would pass as fresh for another hour.
            if (defaults().set(kCacheKey, AIProviders::encodeCache(*providers)))
                defaults().set(kCacheTimestampKey, nowSeconds());
            notifications_.post(kUpdatedNotification);
        }
        finish();
    });
}
