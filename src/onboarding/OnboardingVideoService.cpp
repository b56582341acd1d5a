#include "onboarding/OnboardingVideoService.h"

#include "app/AppInfo.h"
#include "platform/Defaults.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

OnboardingVideoService::OnboardingVideoService(Defaults* defaults, HttpSession* session, QObject* parent)
    : QObject(parent), defaults_(defaults), session_(session) {}

OnboardingVideoService& OnboardingVideoService::shared() {
    static OnboardingVideoService* instance = new OnboardingVideoService;
    return *instance;
}

std::optional<VideoConfig> OnboardingVideoService::getVideoConfig() const {
    if (!videosData_) return std::nullopt;
    return videosData_->meta.videoConfig;
}

// An entry whose members could not all be read still counts as held: the pane
// offers its help, which then shows the built-in text.
bool OnboardingVideoService::hasActionsVideo() const {
    if (!videosData_) return false;
    return videosData_->onboardingVideos.actionsSupport ||
           videosData_->onboardingVideos.raw.value(QStringLiteral("actions_support")).isObject();
}

std::optional<ActionsVideo> OnboardingVideoService::actionsVideo() const {
    if (!videosData_) return std::nullopt;
    return videosData_->onboardingVideos.actionsSupport;
}

void OnboardingVideoService::setVideosData(std::optional<OnboardingVideosResponse> data) {
    videosData_ = std::move(data);
    emit changed();
}

void OnboardingVideoService::fetchOnboardingVideos(std::function<void()> done) {
    isLoading_ = true;
    errorMessage_.reset();
    emit changed();
    auto finish = [this](const std::function<void()>& done) {
        isLoading_ = false;
        emit changed();
        if (done) done();
    };
    const Defaults& defaults = defaults_ ? *defaults_ : Defaults::shared();
    const QUrl url = ServiceEndpoints::apiUrl(defaults, kPath);
    if (!url.isValid() || !ServiceEndpoints::isPermittedRequestUrl(url)) {
        errorMessage_ = QStringLiteral("Failed to load videos: Invalid URL");
        QMetaObject::invokeMethod(this, [finish, done] { finish(done); }, Qt::QueuedConnection);
        return;
    }
    HttpRequest request;
    request.url = url;
    request.timeoutMs = kTimeoutMs;
    request.headers << qMakePair(QByteArray("Accept"), QByteArray("application/json"))
                    << qMakePair(QByteArray("User-Agent"), AppInfo::userAgent().toUtf8());
    HttpSession& session = session_ ? *session_ : HttpSession::systemShared();
    session.send(request, this, [this, finish, done](const HttpResponse& response) {
        if (response.failure || !response.isHttp()) {
            errorMessage_ = QStringLiteral("Could not connect to the server. Server may be down");
        } else if (response.status != 200) {
            errorMessage_ = QStringLiteral("Failed to load videos: HTTP %1").arg(response.status);
        } else if (auto parsed = OnboardingVideoCatalog::parse(response.body)) {
            videosData_ = std::move(parsed);
        } else {
            errorMessage_ = QStringLiteral("Failed to load videos: the reply could not be read");
        }
        finish(done);
    });
}
