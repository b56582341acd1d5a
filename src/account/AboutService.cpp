/*
 * Fetches the About content over HTTP and keeps either the decoded reply or built-in content with
 * an error text. fetchAboutInfo marks the service as loading and clears the old error, then the
 * reply handler settles content and error before it signals. The two setters emit only on a real
 * change, so observers can read the state whenever a signal arrives.
 */
#include "account/AboutService.h"

#include "app/AppInfo.h"
#include "app/LocalizationService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

AboutService::AboutService(Defaults& defaults, HttpSession& session, QObject* parent)
    : QObject(parent), defaults_(defaults), session_(session) {}

AboutService& AboutService::shared() {
    // Created on first use and never deleted, so its destructor does not run at exit.
    static AboutService* instance = new AboutService(Defaults::shared(), HttpSession::systemShared());
    return *instance;
}

// The two link settings override the defaults, and the GitHub link repeats the website. The
// changelog stays empty.
AboutInfo AboutService::builtInContent() const {
    AboutInfo info;
    info.title = QStringLiteral("Wispertail");
    info.version = QStringLiteral("1.0.0");
    info.description = LocalizationService::shared().localizedString(QStringLiteral("Accurate voice transcription for Linux"));
    const QString website = defaults_.stringOr(kWebsiteKey, kDefaultWebsite);
    info.links.website = website;
    info.links.documentation = defaults_.stringOr(kDocumentationKey, kDefaultDocumentation);
    info.links.github = website;
    return info;
}

void AboutService::fetchAboutInfo(std::function<void()> done) {
    setLoading(true);
    setError(std::nullopt);

    HttpRequest request;
    request.method = "GET";
    request.url = ServiceEndpoints::apiUrl(defaults_, QStringLiteral("/api/about"));
    request.timeoutMs = kTimeoutMs;
    request.headers = {{"User-Agent", AppInfo::userAgent().toUtf8()}, {"Cache-Control", "no-cache"}};

    session_.send(std::move(request), this, [this, done = std::move(done)](const HttpResponse& response) {
        std::optional<AboutInfo> decoded;
        // Transport errors, a wrong status and an unreadable body all end up in this one optional,
        // so a single branch below handles every failure.
        std::optional<NetworkFailure> failure = response.failure;
        if (!failure) {
            // Only 200 counts; another success status such as 204 is treated as a failure.
            if (response.status != 200) {
                failure = NetworkFailure::ofTransport(NetworkFailure::Transport::other, 0,
                                                      QStringLiteral("The server returned a bad response."));
            } else {
                decoded = AboutInfo::decode(response.body);
                if (!decoded)
                    failure = NetworkFailure::ofStatus(4864, QStringLiteral("The data couldn't be read because it isn't in the correct format."));
            }
        }
        if (decoded) {
            aboutInfo_ = std::move(decoded);
        } else {
            const NetworkErrorType type = NetworkErrorHandler::classifyError(*failure);
            Log::line(QStringLiteral("❌ %1: %2: %3")
                          .arg(NetworkErrorHandler::logName(NetworkErrorContext::network),
                               NetworkErrorHandler::getErrorTypeDescription(type), failure->description));
            const LocalizationService& texts = LocalizationService::shared();
            // Prefix and message are translated separately and joined. The failure's own
            // description goes to the log only.
            setError(texts.localizedString(QStringLiteral("Unable to load information: ")) +
                     texts.localizedString(NetworkErrorHandler::getUserFriendlyMessage(type, NetworkErrorContext::network)));
            // Replaces content from an earlier successful fetch as well.
            aboutInfo_ = builtInContent();
        }
        // Sent while isLoading() is still true; loading ends next and `done` runs last, when
        // everything is settled.
        emit aboutInfoChanged();
        setLoading(false);
        if (done) done();
    });
}

void AboutService::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

// fetchAboutInfo clears the error first, so the same failure twice in a row still emits
// errorChanged each time.
void AboutService::setError(std::optional<QString> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}
