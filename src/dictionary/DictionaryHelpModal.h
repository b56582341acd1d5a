#pragma once
#include "onboarding/HelpVideoThumbnail.h"
#include "onboarding/OnboardingVideoService.h"

#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

// The Dictionary page's help: what a rule is and how "|" separates search terms.
// With the service's dictionary video (and its display settings) loaded it leads
// with the video's title and thumbnail; otherwise it shows a short text. It holds
// no state: it shows what the video service holds and redraws when that changes.
// Every way out closes the current modal through the modal queue.
class DictionaryHelpModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 580;

    enum class Form { text, video };

    explicit DictionaryHelpModal(HelpVideoDependencies deps = {}, QWidget* parent = nullptr);

    static Form formFor(const OnboardingVideoService& videos);
    // The video entry's title without "Dictionary", else "Help".
    static QString headerTitleFor(const std::optional<OnboardingVideosResponse>& data);
    // The video's own text when it has one, else the built-in wording.
    static QString descriptionFor(const DictionaryVideo& video);

    Form form() const { return form_; }
    QLabel* titleLabel() const { return title_; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* gotItButton() const { return gotIt_; }
    HelpVideoThumbnail* thumbnail() const { return thumbnail_; }

private:
    void refresh();
    void build();

    HelpVideoDependencies deps_;
    QVBoxLayout* root_ = nullptr;
    QWidget* page_ = nullptr;
    Form form_ = Form::text;
    // What the page shows now; a change of anything else in the service keeps it.
    struct Shown {
        bool loaded = false;
        std::optional<DictionaryVideo> video;
        std::optional<VideoConfig> config;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> shown_;
    QLabel* title_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* gotIt_ = nullptr;
    HelpVideoThumbnail* thumbnail_ = nullptr;
};
