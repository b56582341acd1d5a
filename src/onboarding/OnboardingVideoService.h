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

// One slide of the wizard; every member may be absent.
struct OnboardingSlide {
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> videoTitle;         // "video_title"
    std::optional<QString> buttonTitle;        // "button_title"
    std::optional<QString> videoUrl;           // "video_url"
    std::optional<QString> videoThumbnailUrl;  // "video_thumbnail_url"
    std::optional<QString> linkTitle;          // "link_title"
    friend bool operator==(const OnboardingSlide&, const OnboardingSlide&) = default;
};

// The wizard's closing slide.
struct FinalSlide {
    std::optional<QString> title;
    std::optional<QString> buttonTitle;     // "button_title"
    std::optional<QString> welcomeMessage;  // "welcome_message"
    friend bool operator==(const FinalSlide&, const FinalSlide&) = default;
};

struct OfflineTranscriptionVideo {
    QString videoTitle;
    QString videoThumbnailUrl;
    QString videoUrl;
    friend bool operator==(const OfflineTranscriptionVideo&, const OfflineTranscriptionVideo&) = default;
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
    QString type;
    QString color;
    int size = 0;
    QString icon;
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
    int totalSlides = 0;  // "total_slides"
    QString version;
    QString updatedAt;                       // "updated_at", kept as text
    std::optional<VideoConfig> videoConfig;  // "video_config"; always set in a decoded reply
    friend bool operator==(const VideoMeta&, const VideoMeta&) = default;
};

// The content by purpose, each member optional. `raw` keeps the object as it came.
struct OnboardingVideos {
    std::optional<OnboardingSlide> slide1;  // "slide_1"
    std::optional<OnboardingSlide> slide2;
    std::optional<OnboardingSlide> slide3;
    std::optional<FinalSlide> finalSlide;                                 // "final_slide"
    std::optional<OfflineTranscriptionVideo> offlineTranscriptionDownload;  // "offline_transcription_download"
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

// The reply's decoder. The whole reply fails when a required member is missing,
// null or of another type, or an optional member is present with another type.
namespace OnboardingVideoCatalog {
struct Decoded {
    std::optional<OnboardingVideosResponse> response;
    QString error;  // why it failed, for the user ("No value for key 'icon' ...")
};
Decoded decode(const QByteArray& body);
std::optional<OnboardingVideosResponse> parse(const QByteArray& body);
}  // namespace OnboardingVideoCatalog

// The wizard's texts and videos and the settings pages' help videos, from the
// service, with built-in slides for when there is nothing (usable) from it.
// The request carries no token, user agent or device id. Main thread only.
class OnboardingVideoService : public QObject {
    Q_OBJECT
public:
    static inline const QString kPath = QStringLiteral("/api/onboarding-videos");
    static constexpr int kTimeoutMs = 10'000;
    // The built-in slides' demo: a page on the service's own base address, and a
    // still of ours in the bundle, so they need no outside site.
    static inline const QString kFallbackVideoPath = QStringLiteral("/onboarding/demo");
    static inline const QString kBundledThumbnailUrl =
        QStringLiteral("qrc:/Wispertail_Wispertail.bundle/Assets/Onboarding/demo-thumbnail.png");

    // Null collaborators mean the process-wide ones; `timeoutMs` 0 means kTimeoutMs.
    explicit OnboardingVideoService(Defaults* defaults = nullptr, HttpSession* session = nullptr,
                                    QObject* parent = nullptr, int timeoutMs = 0);
    static OnboardingVideoService& shared();

    const std::optional<OnboardingVideosResponse>& videosData() const { return videosData_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    int timeoutMs() const { return timeoutMs_; }

    // GET of the content; `done` runs on the main loop when it has ended. Each call
    // sends its own request; the last reply that decodes wins.
    void fetchOnboardingVideos(std::function<void()> done = {});
    // Content is held and the service said it succeeded.
    bool hasData() const;
    // Slides 1 to 3 of the held content, whatever its `success`; none for other numbers.
    std::optional<OnboardingSlide> getSlide(int number) const;
    std::optional<FinalSlide> getFinalSlide() const;
    std::optional<VideoConfig> getVideoConfig() const;
    // Null `defaults`: the process-wide settings, for the service's base address.
    static OnboardingSlide getFallbackSlide(int number, const Defaults* defaults = nullptr);
    static FinalSlide getFallbackFinalSlide();
    // The slide a wizard screen draws: the service's record whole when there is
    // data and it has one, else the built-in one.
    OnboardingSlide slideForDisplay(int number) const;
    // The loaded content holds the actions page's help video ("actions_support").
    bool hasActionsVideo() const;
    // The help video of the actions page; none while nothing is loaded.
    std::optional<ActionsVideo> actionsVideo() const;
    // The content as loaded (tests, and a reply parsed elsewhere).
    void setVideosData(std::optional<OnboardingVideosResponse> data);

signals:
    void changed();

private:
    void finish(const std::function<void()>& done);

    Defaults* defaults_;
    HttpSession* session_;
    int timeoutMs_;
    std::optional<OnboardingVideosResponse> videosData_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};
