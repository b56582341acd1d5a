// The help-video reply's parsers, apart from the service so they build on their own.
#include "onboarding/OnboardingVideoService.h"

#include "platform/CheckedNumber.h"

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
