#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Defaults;
class HttpSession;

// One help video of the onboarding content.
struct DictionaryVideo {
    QString videoTitle;         // "video_title"
    QString videoThumbnailUrl;  // "video_thumbnail_url"
    QString videoUrl;           // "video_url"
    QString title;              // "title"
    std::optional<QString> content;
    friend bool operator==(const DictionaryVideo&, const DictionaryVideo&) = default;
};

// The actions page's help video; `content` and `buttonTitle` may be absent.
struct ActionsVideo {
    QString videoTitle;         // "video_title"
    QString videoThumbnailUrl;  // "video_thumbnail_url"
    QString videoUrl;           // "video_url"
    QString title;              // "title"
    std::optional<QString> content;
    std::optional<QString> buttonTitle;  // "button_title"
    friend bool operator==(const ActionsVideo&, const ActionsVideo&) = default;
};

// The shadow under a help video's thumbnail, in points.
struct VideoShadow {
    QString color;  // hexadecimal
    double opacity = 0;
    int radius = 0;
    int x = 0;
    int y = 0;
    friend bool operator==(const VideoShadow&, const VideoShadow&) = default;
};
struct PlayButton {
    QJsonObject raw;
    friend bool operator==(const PlayButton&, const PlayButton&) = default;
};
struct VideoConfig {
    int defaultWidth = 0;
    int defaultHeight = 0;
    int cornerRadius = 0;  // "corner_radius"
    VideoShadow shadow;
    PlayButton playButton;
    friend bool operator==(const VideoConfig&, const VideoConfig&) = default;
};
struct VideoMeta {
    std::optional<VideoConfig> videoConfig;  // "video_config"
    friend bool operator==(const VideoMeta&, const VideoMeta&) = default;
};

// The videos by purpose. Each page's video is one optional member; the whole
// object stays in `raw`, so a video added later reads from the same reply.
struct OnboardingVideos {
    std::optional<DictionaryVideo> dictionarySupport;  // "dictionary_support"
    std::optional<ActionsVideo> actionsSupport;        // "actions_support"
    QJsonObject raw;
    friend bool operator==(const OnboardingVideos&, const OnboardingVideos&) = default;
};

struct OnboardingVideosResponse {
    bool success = false;
    OnboardingVideos onboardingVideos;  // "onboarding_videos"
    VideoMeta meta;
    friend bool operator==(const OnboardingVideosResponse&, const OnboardingVideosResponse&) = default;
};

// The reply's parser: none when it is not the catalogue's JSON form.
namespace OnboardingVideoCatalog {
std::optional<OnboardingVideosResponse> parse(const QByteArray& body);
std::optional<DictionaryVideo> parseDictionaryVideo(const QJsonObject& object);
std::optional<ActionsVideo> parseActionsVideo(const QJsonObject& object);
}  // namespace OnboardingVideoCatalog

// The onboarding and help videos of the service. Main thread only.
class OnboardingVideoService : public QObject {
    Q_OBJECT
public:
    static inline const QString kPath = QStringLiteral("/api/onboarding-videos");
    static constexpr int kTimeoutMs = 30'000;

    // Null collaborators mean the process-wide ones.
    explicit OnboardingVideoService(Defaults* defaults = nullptr, HttpSession* session = nullptr,
                                    QObject* parent = nullptr);
    static OnboardingVideoService& shared();

    const std::optional<OnboardingVideosResponse>& videosData() const { return videosData_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    // GET of the catalogue; `done` runs on the main loop when it has ended.
    void fetchOnboardingVideos(std::function<void()> done = {});
    std::optional<VideoConfig> getVideoConfig() const;
    // The loaded content holds the actions page's help video ("actions_support").
    bool hasActionsVideo() const;
    // The help video of the actions page; none while nothing is loaded.
    std::optional<ActionsVideo> actionsVideo() const;
    // The content as loaded (tests, and a reply parsed elsewhere).
    void setVideosData(std::optional<OnboardingVideosResponse> data);

signals:
    void changed();

private:
    Defaults* defaults_;
    HttpSession* session_;
    std::optional<OnboardingVideosResponse> videosData_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};
