#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QString>
#include <QUrl>
#include <optional>

class HttpSession;
class ModalStateManager;
class QBoxLayout;
class OnboardingVideoService;
class QLabel;
class Workspace;
struct VideoShadow;

// What the help modals work with. Null members mean the process-wide ones.
struct HelpVideoDependencies {
    OnboardingVideoService* videos = nullptr;
    ModalStateManager* modals = nullptr;
    Workspace* workspace = nullptr;  // opens the video; none: the platform's
    HttpSession* session = nullptr;  // fetches the thumbnail

    OnboardingVideoService& videoService() const;
    ModalStateManager& modalManager() const;
    Workspace* desktop() const;
    HttpSession& httpSession() const;
};

// Sets a help modal's size: `size` when its content fits. Content taller than that
// eats into the vertical padding first, down to `minimumPadding`, as a centred
// stack in a fixed frame does; beyond that the modal grows, so that no text is
// cut off or drawn over the thumbnail.
void fitHelpModal(QWidget* modal, QBoxLayout* frame, QSize size, int horizontalPadding, int verticalPadding,
                  int minimumPadding = 8);

// The clickable thumbnail of a help video: the picture (or its grey placeholder)
// at a fixed 360 by 203 with a red play badge over it. The picture is fetched in
// the background and decoded off the main thread; a few recent pictures are kept
// so that a redrawn modal does not fetch again.
class HelpVideoThumbnail : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 203;
    static constexpr int kBadge = 64;
    static constexpr int kTimeoutMs = 20'000;

    // loading and failed show the placeholder with its text; badgeOnly has no
    // picture area at all.
    enum class State { loading, picture, failed, badgeOnly };
    // What an address that does not parse gives: the placeholder, or the badge alone.
    enum class Unparsable { placeholder, badgeOnly };

    HelpVideoThumbnail(const QString& thumbnailUrl, int cornerRadius, Unparsable unparsable,
                       HttpSession& session, QWidget* parent = nullptr);

    State state() const { return state_; }
    int cornerRadius() const { return cornerRadius_; }
    QImage picture() const { return picture_; }
    // The drop shadow of the whole face; its opacity member is not applied.
    void setShadow(const VideoShadow& shadow);

    // The text as an address, when it parses as one.
    static std::optional<QUrl> parsedAddress(const QString& text);
    // An address the program may fetch or hand to the browser: http or https with a
    // host. One that parses but is not such is logged and refused.
    static std::optional<QUrl> webAddress(const QString& text, const QString& what);
    // The thumbnail's action: the video opens in the desktop's handler when its
    // address is a web page; then, in every case, the current modal closes.
    static void openVideoAndDismiss(const QString& videoUrl, const HelpVideoDependencies& deps);

    static void clearCache();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fetch(const QUrl& url, HttpSession& session);
    void setState(State state);

    State state_ = State::loading;
    int cornerRadius_ = 0;
    QImage picture_;
    QLabel* placeholderText_ = nullptr;
};
