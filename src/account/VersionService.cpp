/*
 * Posts the running build's version details to the version endpoint, keeps the outcome and offers
 * the user an update through an alert. The constructor queues a check when the date stored in
 * Defaults is old enough, and callers can start one through checkForUpdates. sendVersionRequest
 * turns each kind of answer into a VersionCheckResult, and the callback in checkForUpdates then
 * updates the state, emits the signals and, if needed, calls showUpdateAlert. The
 * updateNotificationShown_ flag keeps the alert from repeating until it is cleared. The status
 * texts are worked out from the kept state on each call.
 */
#include "account/VersionService.h"

#include "account/AlertPresenter.h"
#include "app/AppInfo.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {
const QString kDomain = QStringLiteral("VersionService");


// The classification only feeds the log line. The returned error keeps the failure's own code and
// description, and its domain has just two values: transport failures, and everything else as
// decoding.
VersionError logged(const NetworkFailure& failure) {
    const NetworkErrorType type = NetworkErrorHandler::classifyError(failure);
    Log::line(QStringLiteral("❌ %1: %2: %3")
                  .arg(NetworkErrorHandler::logName(NetworkErrorContext::network),
                       NetworkErrorHandler::getErrorTypeDescription(type), failure.description));
    return VersionError{failure.domain == NetworkFailure::Domain::transport ? QStringLiteral("NetworkFailure")
                                                                            : QStringLiteral("DecodingError"),
                        failure.code, failure.description};
}
}  // namespace

// defaults and clock are used right here, so both must be set in the dependencies.
VersionService::VersionService(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    lastCheckDate_ = decodeDate(deps_.defaults->value(kLastCheckKey));
    // msecsTo counts milliseconds, hence the factor: 86400 * 1000 = 86,400,000. A gap of exactly
    // that length is not yet due, while a missing or unreadable date is.
    const bool due = !lastCheckDate_ ||
                     lastCheckDate_->msecsTo(deps_.clock->now()) > kCheckIntervalSeconds * 1000;
    if (due) {
        // Started from the event loop, so the creator sees the instance before the check runs.
        QTimer::singleShot(0, this, [this] { checkForUpdates(); });
    }
}

// Built on the first call and not deleted, so the reference stays valid until the process ends.
// The alerts member is left null, which makes showUpdateAlert look the presenter up when it needs
// one.
VersionService& VersionService::shared() {
    static VersionService* instance = [] {
        Dependencies d;
        d.defaults = &Defaults::shared();
        d.clock = Platform::shared().clock;
        d.session = &HttpSession::systemShared();
        d.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        d.quit = [] { QCoreApplication::quit(); };
        return new VersionService(std::move(d));
    }();
    return *instance;
}

// Converting to UTC keeps the stored text independent of the zone: 14:30 at UTC+2 is written as
// 12:30 with a trailing Z.
QString VersionService::encodeDate(const QDateTime& date) {
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// Anything but a string in ISO form gives none, which the constructor treats as a check that is
// due.
std::optional<QDateTime> VersionService::decodeDate(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    const QDateTime date = QDateTime::fromString(stored.toString(), Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

// The date is recorded for failed checks too, so after either outcome the next automatic check
// waits for the interval.
void VersionService::checkForUpdates(std::function<void(const VersionCheckResult&)> done) {
    setChecking(true);
    sendVersionRequest([this, done = std::move(done)](VersionCheckResult result) {
        setChecking(false);
        lastCheckDate_ = deps_.clock->now();
        deps_.defaults->set(kLastCheckKey, encodeDate(*lastCheckDate_));
        // A failure sets lastError_ but keeps the earlier versionResponse_. getVersionStatus
        // therefore still reports the last good reply, while statusText reports the failure.
        if (result.response)
            lastError_.reset();
        else
            lastError_ = result.error.value_or(VersionError{kDomain, 0, QStringLiteral("Invalid response")});
        emit lastCheckDateChanged();
        if (result.response) {
            // Stored before the signal, so that handlers reading versionResponse() get the new
            // reply.
            versionResponse_ = result.response;
            emit versionResponseChanged();
            if (versionResponse_->isUpdateAvailable && !updateNotificationShown_) showUpdateAlert(*versionResponse_);
        }
        // Runs last, so the caller finds the state updated and the signals sent.
        if (done) done(result);
    });
}

// Each branch of the reply handler ends in done with either a response or an error filled in, so
// callers need not handle an empty result as a normal case.
void VersionService::sendVersionRequest(std::function<void(VersionCheckResult)> done) {
    const QJsonObject body{{"current_version", AppInfo::version()},
                           {"build_number", AppInfo::buildNumber()},
                           {"build_hash", AppInfo::buildHash()},
                           {"platform", "linux"},
                           {"bundle_id", "com.wispertail.app"}};
    HttpRequest request;
    request.method = "POST";
    request.url = ServiceEndpoints::apiUrl(*deps_.defaults, QStringLiteral("/api/version"));
    request.timeoutMs = kTimeoutMs;
    request.headers = {{"Content-Type", "application/json"}, {"User-Agent", AppInfo::userAgent().toUtf8()}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    Log::line(QStringLiteral("🔄 Checking for updates..."));
    Log::line(QStringLiteral("   Current version: %1 (%2)").arg(AppInfo::version(), AppInfo::buildNumber()));
    Log::line(QStringLiteral("   Build hash: %1").arg(AppInfo::buildHash()));

    deps_.session->send(std::move(request), this, [done = std::move(done)](const HttpResponse& response) {
        VersionCheckResult result;
        // The failure is tested first because the status and body only matter once an answer has
        // arrived.
        if (response.failure) {
            result.error = logged(*response.failure);
        } else if (response.status <= 0) {
            // Code 0 marks an answer without a usable HTTP status.
            result.error = VersionError{kDomain, 0, QStringLiteral("Invalid response")};
        } else if (response.status != 200) {
            // Any status but 200 is an error, other 2xx codes included. A 503 gives code 503 and
            // "Server returned status code: 503".
            result.error = VersionError{kDomain, response.status,
                                        QStringLiteral("Server returned status code: %1").arg(response.status)};
        } else if (auto decoded = VersionResponse::decode(response.body)) {
            Log::line(QStringLiteral("✅ Version check completed"));
            Log::line(QStringLiteral("   Latest version: %1").arg(decoded->latestVersion));
            result.response = std::move(decoded);
        } else {
            result.error = logged(NetworkFailure::ofStatus(
                4864, QStringLiteral("The data couldn't be read because it isn't in the correct format.")));
        }
        done(std::move(result));
    });
}

void VersionService::showUpdateAlert(const VersionResponse& response) {
    // Set before the alert is on screen, so a second check finishing in the meantime does not
    // queue another one.
    updateNotificationShown_ = true;
    emit updateNotificationShownChanged();

    // The three-argument form of arg() fills all places in one pass, so a "%1" inside the release
    // notes is left as it is.
    const QString details = QStringLiteral("\n\nCurrent Version: %1\nLatest Version: %2\n\n%3")
                                .arg(response.currentVersion, response.latestVersion,
                                     response.releaseNotes.value_or(QStringLiteral("Bug fixes and improvements.")));
    AlertRequest alert;
    if (response.isUpdateRequired) {
        alert.title = QStringLiteral("Critical Update Required");
        alert.style = AlertRequest::Style::critical;
        alert.text = QStringLiteral("A critical update is required to continue using Wispertail.") + details;
        alert.buttons = {QStringLiteral("Download Update"), QStringLiteral("Quit")};
    } else {
        alert.title = QStringLiteral("Update Available");
        alert.text = QStringLiteral("A new version of Wispertail is available.") + details;
        alert.buttons = {QStringLiteral("Download Update"), QStringLiteral("Later")};
    }
    // Copied because response refers to versionResponse_, which a later check may replace before
    // the button is pressed.
    const std::optional<QString> downloadUrl = response.downloadUrl;
    const bool required = response.isUpdateRequired;
    // Deferred to the event loop so that checkForUpdates can finish and call done before the alert
    // opens.
    QTimer::singleShot(0, this, [this, alert, downloadUrl, required] {
        AlertPresenter* presenter = deps_.alerts ? deps_.alerts : AlertPresenter::shared();
        if (!presenter) {
            Log::line(QStringLiteral("⚠️ VersionService: no alert presenter for \"%1\"").arg(alert.title));
            return;
        }
        // The index follows the order of alert.buttons. Button 0 is the download in both variants;
        // button 1 is "Quit" or "Later", and only the required variant acts on it.
        presenter->present(alert, [this, downloadUrl, required](int button) {
            if (button == 0) {
                // Only web addresses: a service-supplied file: or custom-scheme URL is never handed to the desktop.
                const QUrl url(downloadUrl.value_or(QString()), QUrl::StrictMode);
                if (downloadUrl && ServiceEndpoints::isWebPage(url) && deps_.openUrl)
                    deps_.openUrl(url);
            } else if (button == 1 && required && deps_.quit) {
                deps_.quit();
            }
        });
    });
}

// Passing false lets the next reply with an available update show the alert again.
void VersionService::setUpdateNotificationShown(bool shown) {
    if (updateNotificationShown_ == shown) return;
    updateNotificationShown_ = shown;
    emit updateNotificationShownChanged();
}

// Required is tested before available, so a reply with both flags set reads as critical.
QString VersionService::getVersionStatus() const {
    if (!versionResponse_) return QStringLiteral("Unknown");
    if (versionResponse_->isUpdateRequired) return QStringLiteral("Critical Update Required");
    if (versionResponse_->isUpdateAvailable) return QStringLiteral("Update Available");
    return QStringLiteral("Up to date");
}

// The order of the tests matters: a running check hides an earlier failure, and a failure hides
// the older reply that is still kept.
QString VersionService::statusText() const {
    if (isChecking_) return QStringLiteral("Checking for updates...");
    if (lastError_) return QStringLiteral("Could not check for updates");
    if (!versionResponse_) return {};
    return getVersionStatus();
}

// Emits on real changes only, so listeners are not woken when the state is already right.
void VersionService::setChecking(bool checking) {
    if (isChecking_ == checking) return;
    isChecking_ = checking;
    emit isCheckingForUpdatesChanged();
}
