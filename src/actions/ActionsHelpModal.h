#pragma once
#include "onboarding/HelpVideoThumbnail.h"
#include "onboarding/OnboardingVideoService.h"

#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

// The Actions page's help: the service's help video (title, thumbnail, text and a
// button the service names) when the router hands one in and the video settings
// are loaded, else a built-in explanation with one example and the categories.
// It keeps no state of its own; every way out closes the current modal through
// the modal queue.
class ActionsHelpModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 420;

    enum class Variant { builtIn, video };

    explicit ActionsHelpModal(std::optional<ActionsVideo> actionsVideo, HelpVideoDependencies deps = {},
                              QWidget* parent = nullptr);

    // The router hands in the entry again whenever the video service publishes.
    void setActionsVideo(std::optional<ActionsVideo> actionsVideo);
    const std::optional<ActionsVideo>& actionsVideo() const { return actionsVideo_; }

    static Variant variantFor(const std::optional<ActionsVideo>& video, const std::optional<VideoConfig>& config);
    static QString headerTitleFor(const std::optional<ActionsVideo>& video);
    // The footer button's title; none: no footer button.
    static std::optional<QString> footerTitleFor(const std::optional<ActionsVideo>& video);

    Variant variant() const { return variant_; }
    QLabel* titleLabel() const { return title_; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* footerButton() const { return footer_; }
    HelpVideoThumbnail* thumbnail() const { return thumbnail_; }

private:
    void refresh();
    void build();

    std::optional<ActionsVideo> actionsVideo_;
    HelpVideoDependencies deps_;
    QVBoxLayout* root_ = nullptr;
    QWidget* page_ = nullptr;
    Variant variant_ = Variant::builtIn;
    struct Shown {
        std::optional<ActionsVideo> video;
        std::optional<VideoConfig> config;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> shown_;
    QLabel* title_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* footer_ = nullptr;
    HelpVideoThumbnail* thumbnail_ = nullptr;
};
