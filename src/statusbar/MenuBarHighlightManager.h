#pragma once
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class Defaults;
class KeyNames;
class ProfessionalPopoverView;
class QSystemTrayIcon;
class QWidget;
class SpeechBubbleView;

// The two callouts under the tray icon: the sign-in popover that names the key
// that starts a dictation, and a small speech bubble with a message. Both are
// frameless windows above the others that never take the keyboard; each closes
// on its "Got it!" button or after its time, and a new one replaces the one of
// its kind still up. Main thread only.
class MenuBarHighlightManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPopoverWidth = 280;
    static constexpr int kPopoverHeight = 160;
    static constexpr int kBubbleWidth = 300;
    static constexpr int kBubbleHeight = 120;
    // Between the tray icon (or the screen corner) and a callout.
    static constexpr int kGap = 5;
    static constexpr std::int64_t kFadeInMs = 300;
    static constexpr std::int64_t kFadeOutMs = 200;
    static constexpr std::int64_t kFadeStepMs = 16;

    // Without `defaults` the trigger key is read from the process-wide settings.
    explicit MenuBarHighlightManager(Clock& clock, QObject* parent = nullptr);
    MenuBarHighlightManager(Clock& clock, Defaults& defaults, QObject* parent = nullptr);
    ~MenuBarHighlightManager() override;
    static MenuBarHighlightManager& shared();

    // Weak: the tray icon the callouts anchor to (set by the status item).
    QPointer<QSystemTrayIcon> statusBarItem;
    // Where the tray icon is on the screen; by default what the tray says (often nothing).
    std::function<QRect()> iconGeometry;

    // The message is not shown: the popover's content is fixed.
    void showPopover(const QString& message, double autoDismissAfter);
    void dismissPopover();
    void showSpeechBubble(const QString& message, double autoDismissAfter);
    // The bubble's hint, naming the key bound to transcription as this keyboard has it:
    // "Press Right Control to start dictating!"; where to bind one while none is.
    static QString startDictatingMessage(const Defaults& defaults, const KeyNames& names);
    static QString startDictatingMessage();
    // Fades the bubble out and removes it.
    void dismissSpeechBubble();

    ProfessionalPopoverView* popover() const;
    SpeechBubbleView* speechBubbleWindow() const;

    // The top-left of a callout of `size` for the icon's screen rectangle (empty
    // when the tray does not say) on a screen's available area: centred under the
    // icon, above it when the tray is at the bottom, kept on the screen; the top
    // right of the area without an icon.
    static QPoint calloutOrigin(const QRect& icon, QSize size, const QRect& available);
    // Whether a callout for that icon opens above it.
    static bool opensAbove(const QRect& icon, QSize size, const QRect& available);

private:
    QRect currentIconGeometry() const;
    QRect availableAreaFor(const QRect& icon) const;
    void closeBubbleNow();
    void fade(QWidget* window, qreal from, qreal to, std::int64_t durationMs, std::function<void()> done);
    static void prepareWindow(QWidget* window);

    Clock& clock_;
    Defaults* defaults_ = nullptr;
    std::unique_ptr<ProfessionalPopoverView> popover_;
    std::unique_ptr<SpeechBubbleView> bubble_;
    Clock::TimerId popoverTimer_ = Clock::kNoTimer;
    Clock::TimerId bubbleTimer_ = Clock::kNoTimer;
    Clock::TimerId fadeTimer_ = Clock::kNoTimer;
    bool bubbleLeaving_ = false;
};
