#include "onboarding/OnboardingVideoService.h"

#include "app/AppInfo.h"
#include "platform/CheckedNumber.h"
#include "platform/Defaults.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace {
QString stringIn(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }

// Points in the reply are small whole numbers; anything else reads as 0.
int pointsIn(const QJsonObject& o, const char* key) {
    return CheckedNumber::fromJson<int>(o.value(QLatin1String(key)), 0, 10'000).value_or(0);
}
// Offsets may point either way.
int offsetIn(const QJsonObject& o, const char* key) {
    return CheckedNumber::fromJson<int>(o.value(QLatin1String(key)), -10'000, 10'000).value_or(0);
}

VideoShadow shadowFrom(const QJsonObject& o) {
    VideoShadow s;
    s.color = stringIn(o, "color");
    s.opacity = CheckedNumber::finiteFromJson(o.value(QLatin1String("opacity"))).value_or(0);
    s.radius = pointsIn(o, "radius");
    s.x = offsetIn(o, "x");
    s.y = offsetIn(o, "y");
    return s;
}

// An optional text: absent when missing or null, and also when of another type.
std::optional<QString> optionalStringIn(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
}  // namespace

std::optional<DictionaryVideo> OnboardingVideoCatalog::parseDictionaryVideo(const QJsonObject& o) {
    for (const char* key : {"video_title", "video_thumbnail_url", "video_url", "title"})
        if (!o.value(QLatin1String(key)).isString()) return std::nullopt;
    DictionaryVideo v;
    v.videoTitle = stringIn(o, "video_title");
    v.videoThumbnailUrl = stringIn(o, "video_thumbnail_url");
    v.videoUrl = stringIn(o, "video_url");
    v.title = stringIn(o, "title");
    if (o.value(QLatin1String("content")).isString()) v.content = stringIn(o, "content");
    return v;
}

std::optional<ActionsVideo> OnboardingVideoCatalog::parseActionsVideo(const QJsonObject& o) {
    for (const char* key : {"video_title", "video_thumbnail_url", "video_url", "title"})
        if (!o.value(QLatin1String(key)).isString()) return std::nullopt;
    ActionsVideo v;
    v.videoTitle = stringIn(o, "video_title");
    v.videoThumbnailUrl = stringIn(o, "video_thumbnail_url");
    v.videoUrl = stringIn(o, "video_url");
    v.title = stringIn(o, "title");
    v.content = optionalStringIn(o, "content");
    v.buttonTitle = optionalStringIn(o, "button_title");
    return v;
}

std::optional<OnboardingVideosResponse> OnboardingVideoCatalog::parse(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject root = doc.object();
    if (!root.value(QLatin1String("onboarding_videos")).isObject()) return std::nullopt;
    OnboardingVideosResponse r;
    r.success = root.value(QLatin1String("success")).toBool(false);
    const QJsonObject videos = root.value(QLatin1String("onboarding_videos")).toObject();
    r.onboardingVideos.raw = videos;
    if (videos.value(QLatin1String("dictionary_support")).isObject())
        r.onboardingVideos.dictionarySupport = parseDictionaryVideo(videos.value(QLatin1String("dictionary_support")).toObject());
    if (videos.value(QLatin1String("actions_support")).isObject())
        r.onboardingVideos.actionsSupport = parseActionsVideo(videos.value(QLatin1String("actions_support")).toObject());
    const QJsonObject meta = root.value(QLatin1String("meta")).toObject();
    if (meta.value(QLatin1String("video_config")).isObject()) {
        const QJsonObject c = meta.value(QLatin1String("video_config")).toObject();
        VideoConfig config;
        config.defaultWidth = pointsIn(c, "default_width");
        config.defaultHeight = pointsIn(c, "default_height");
        config.cornerRadius = pointsIn(c, "corner_radius");
        config.shadow = shadowFrom(c.value(QLatin1String("shadow")).toObject());
        config.playButton.raw = c.value(QLatin1String("play_button")).toObject();
        r.meta.videoConfig = config;
    }
    return r;
}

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
