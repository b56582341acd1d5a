#pragma once
#include <QWidget>

class Clock;
class HttpSession;
class OnboardingVideoService;
class QLabel;
class QPushButton;
class SlideVideoCard;
class Workspace;

// The first content of the wizard: the logo, a heading and a line, the demo video
// and "Start Now". Its texts and video are the service's slide 1, else the built-in
// one, read again whenever the content changes. It makes its entrance once: the
// logo at once, the rest half a second later.
class WelcomeSlide : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentDelayMs = 500;
    struct Dependencies {
        OnboardingVideoService* content = nullptr;  // none: the process-wide ones
        Clock* clock = nullptr;
        HttpSession* session = nullptr;
        Workspace* workspace = nullptr;
    };
    explicit WelcomeSlide(Dependencies dependencies, QWidget* parent = nullptr);

    bool isLogoAnimating() const { return isLogoAnimating_; }
    bool showContent() const { return showContent_; }
    // Everything shown at once (a resumed wizard).
    void reveal();
    bool hasVideo() const;
    SlideVideoCard* videoCard() const { return card_; }

signals:
    void startRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void applyEntrance();
    OnboardingVideoService& content() const;

    Dependencies d_;
    bool isLogoAnimating_ = true;
    bool showContent_ = false;
    bool entranceStarted_ = false;
    QLabel* logo_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* video_ = nullptr;
    QLabel* videoTitle_ = nullptr;
    SlideVideoCard* card_ = nullptr;
    QPushButton* start_ = nullptr;
};
