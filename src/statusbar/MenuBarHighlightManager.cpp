/*
 * Shows two callouts beside the tray icon, a popover and a speech bubble, at most one of each at a
 * time. Showing either first removes its predecessor, then places the window from the icon's
 * geometry, cuts it to shape and, if asked, sets a timer to dismiss it. The popover goes at once,
 * while the bubble fades in and out through fade(), whose single timer serves both directions.
 * Callbacks compare the window they were made for with the one now held, so an old one does not
 * close its successor.
 */
#include "statusbar/MenuBarHighlightManager.h"

#include "model/KeyNames.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "settings/KeyboardShortcutsSettings.h"
#include "statusbar/ProfessionalPopoverView.h"
#include "statusbar/SpeechBubbleView.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
std::int64_t milliseconds(double seconds) {
    // The cap of 1e9 seconds keeps the product within what llround can return; 2.5 seconds give
    // 2500.
    return static_cast<std::int64_t>(std::llround(std::min(seconds, 1e9) * 1000.0));
}

// Deleting a callout from inside its own button's click would pull the button away under Qt.
template <typename T>
void retire(std::unique_ptr<T>& window) {
    if (!window) return;
    window->hide();
    // Ownership passes to Qt's event loop, and the pointer is already null when this returns, so a
    // new window can be stored right away.
    window.release()->deleteLater();
}
}  // namespace

MenuBarHighlightManager::MenuBarHighlightManager(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

MenuBarHighlightManager::MenuBarHighlightManager(Clock& clock, Defaults& defaults, QObject* parent)
    : QObject(parent), clock_(clock), defaults_(&defaults) {}

MenuBarHighlightManager::~MenuBarHighlightManager() {
    // The timer callbacks capture this object, so none may stay pending.
    clock_.cancel(popoverTimer_);
    clock_.cancel(bubbleTimer_);
    clock_.cancel(fadeTimer_);
}

MenuBarHighlightManager& MenuBarHighlightManager::shared() {
    static auto* instance = new MenuBarHighlightManager(*Platform::shared().clock);
    return *instance;
}

ProfessionalPopoverView* MenuBarHighlightManager::popover() const { return popover_.get(); }
SpeechBubbleView* MenuBarHighlightManager::speechBubbleWindow() const { return bubble_.get(); }

QRect MenuBarHighlightManager::currentIconGeometry() const {
    if (iconGeometry) return iconGeometry();
    return statusBarItem ? statusBarItem->geometry() : QRect();
}

QRect MenuBarHighlightManager::availableAreaFor(const QRect& icon) const {
    // An icon without geometry, or one whose centre is on no screen, falls back to the primary
    // screen.
    QScreen* screen = icon.isEmpty() ? nullptr : QGuiApplication::screenAt(icon.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

bool MenuBarHighlightManager::opensAbove(const QRect& icon, QSize size, const QRect& area) {
    if (icon.isEmpty()) return false;
    // An icon at y 1040 and 40 high ends at 1080. If the area ends at 1040, no callout fits below,
    // so it opens above.
    const int below = icon.y() + icon.height() + kGap;
    return below + size.height() > area.y() + area.height();
}

QPoint MenuBarHighlightManager::calloutOrigin(const QRect& icon, QSize size, const QRect& area) {
    if (icon.isEmpty()) return {area.x() + area.width() - size.width() - kGap, area.y() + kGap};
    const int centre = icon.x() + icon.width() / 2;
    // With an area from 0 to 1920, a callout 300 wide and an icon at 1880, 24 wide, the centre is
    // 1892 and x starts at 1742; the clamp moves it to 1620.
    int x = centre - size.width() / 2;
    // Inside the screen; on a screen narrower than the callout its left edge wins.
    x = std::max(area.x(), std::min(x, area.x() + area.width() - size.width()));
    const int y = opensAbove(icon, size, area) ? icon.y() - kGap - size.height() : icon.y() + icon.height() + kGap;
    return {x, y};
}

void MenuBarHighlightManager::prepareWindow(QWidget* window) {
    // The flags keep the callout on top without taking focus. They are set before show(), as
    // changing them on a visible window hides it.
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setFocusPolicy(Qt::NoFocus);
}

void MenuBarHighlightManager::showPopover(const QString& message, double autoDismissAfter) {
    Q_UNUSED(message);  // the popover's content is fixed
    if (!statusBarItem) {
        Log::line(QStringLiteral("❌ MenuBarHighlight: No status bar button available"));
        return;
    }
    // A new popover replaces the one still up.
    dismissPopover();
    popover_ = std::make_unique<ProfessionalPopoverView>(defaults_);
    prepareWindow(popover_.get());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kPopoverWidth, kPopoverHeight), 16, 16);
    // Without a compositor only the shape shows.
    popover_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    const QPointer<MenuBarHighlightManager> self(this);
    ProfessionalPopoverView* shown = popover_.get();
    popover_->onDismiss = [self, shown] {
        if (self && self->popover_.get() == shown) self->dismissPopover();
    };
    const QRect icon = currentIconGeometry();
    popover_->move(calloutOrigin(icon, QSize(kPopoverWidth, kPopoverHeight), availableAreaFor(icon)));
    popover_->show();
    Log::line(QStringLiteral("✅ MenuBarHighlight: Popover shown"));

    // Zero or a negative time sets no timer, and the popover stays until it is dismissed or
    // replaced.
    if (autoDismissAfter > 0)
        popoverTimer_ = clock_.singleShot(milliseconds(autoDismissAfter), this, [this, shown] {
            popoverTimer_ = Clock::kNoTimer;
            // Only the popover this timer was set for.
            if (popover_.get() == shown) dismissPopover();
        });
}

void MenuBarHighlightManager::dismissPopover() {
    clock_.cancel(popoverTimer_);
    popoverTimer_ = Clock::kNoTimer;
    retire(popover_);
}

QString MenuBarHighlightManager::startDictatingMessage(const Defaults& defaults, const KeyNames& names) {
    const QString key = KeyboardShortcutsSettings::transcriptionKeyName(defaults, names);
    if (key.isEmpty()) return QStringLiteral("Choose a key in Keyboard Shortcuts to start dictating!");
    return QStringLiteral("Press %1 to start dictating!").arg(key);
}

QString MenuBarHighlightManager::startDictatingMessage() {
    return startDictatingMessage(Defaults::shared(), KeyNames::current());
}

void MenuBarHighlightManager::showSpeechBubble(const QString& message, double autoDismissAfter) {
    if (!statusBarItem) {
        Log::line(QStringLiteral("❌ MenuBarHighlight: No status bar button window available"));
        return;
    }
    // A new bubble replaces the one still up, at once.
    closeBubbleNow();
    const QRect icon = currentIconGeometry();
    const QRect area = availableAreaFor(icon);
    const QSize size(kBubbleWidth, kBubbleHeight);
    // The bubble is told whether it sits below the icon, from the same test calloutOrigin() uses,
    // so its shape and its place agree.
    bubble_ = std::make_unique<SpeechBubbleView>(message, !opensAbove(icon, size, area));
    prepareWindow(bubble_.get());
    bubble_->setMask(QRegion(bubble_->shape().toFillPolygon().toPolygon()));
    const QPointer<MenuBarHighlightManager> self(this);
    SpeechBubbleView* shown = bubble_.get();
    bubble_->onDismiss = [self, shown] {
        if (self && self->bubble_.get() == shown) self->dismissSpeechBubble();
    };
    bubble_->move(calloutOrigin(icon, size, area));
    // Transparent before show(), so it does not flash at full strength ahead of the fade.
    bubble_->setWindowOpacity(0.0);
    bubble_->show();
    Log::line(QStringLiteral("✅ MenuBarHighlight: Speech bubble shown"));
    fade(shown, 0.0, 1.0, kFadeInMs, {});

    if (autoDismissAfter > 0)
        bubbleTimer_ = clock_.singleShot(milliseconds(autoDismissAfter), this, [this, shown] {
            bubbleTimer_ = Clock::kNoTimer;
            if (bubble_.get() == shown) dismissSpeechBubble();
        });
}

void MenuBarHighlightManager::dismissSpeechBubble() {
    // A second dismissal during the fade-out would start the fade over, so it is ignored.
    if (!bubble_ || bubbleLeaving_) return;
    clock_.cancel(bubbleTimer_);
    bubbleTimer_ = Clock::kNoTimer;
    bubbleLeaving_ = true;
    SpeechBubbleView* leaving = bubble_.get();
    // Starts from the present opacity: dismissed at 0.4 during the fade-in, the bubble goes from
    // 0.4 to 0 without a jump.
    fade(leaving, bubble_->windowOpacity(), 0.0, kFadeOutMs, [this, leaving] {
        // The end of this fade removes only its own bubble.
        if (bubble_.get() != leaving) return;
        bubbleLeaving_ = false;
        retire(bubble_);
    });
}

void MenuBarHighlightManager::closeBubbleNow() {
    clock_.cancel(bubbleTimer_);
    clock_.cancel(fadeTimer_);
    bubbleTimer_ = fadeTimer_ = Clock::kNoTimer;
    // A cancelled fade-out never calls its `done`, so the flag it would have cleared is cleared
    // here. Left set, it would block dismissing the next bubble.
    bubbleLeaving_ = false;
    retire(bubble_);
}

void MenuBarHighlightManager::fade(QWidget* window, qreal from, qreal to, std::int64_t durationMs,
                                   std::function<void()> done) {
    clock_.cancel(fadeTimer_);
    // Progress is measured against a fixed end, so a late step catches up instead of stretching
    // the fade.
    const std::int64_t end = clock_.monotonicMs() + durationMs;
    const QPointer<QWidget> target(window);
    // Steps of at most kFadeStepMs, the last one exactly at the end.
    auto tick = std::make_shared<std::function<void()>>();
    // A strong pointer held by the closure to itself would form a cycle that is never freed.
    const std::weak_ptr<std::function<void()>> self = tick;
    *tick = [this, target, from, to, durationMs, end, done, self] {
        const std::int64_t now = clock_.monotonicMs();
        // With 200 ms in all and 50 left, progress is 0.75, so a fade from 1 to 0 stands at 0.25.
        // A late step counts as 0 left, and progress ends at 1.
        const double progress =
            durationMs > 0 ? 1.0 - static_cast<double>(std::max<std::int64_t>(0, end - now)) / static_cast<double>(durationMs)
                           : 1.0;
        if (target) target->setWindowOpacity(from + (to - from) * progress);
        if (now >= end) {
            fadeTimer_ = Clock::kNoTimer;
            if (done) done();
            return;
        }
        // The pending step keeps the closure alive; the last one lets it go.
        if (const auto next = self.lock())
            fadeTimer_ = clock_.singleShot(std::min(kFadeStepMs, end - now), this, [next] { (*next)(); });
    };
    fadeTimer_ = clock_.singleShot(std::min(kFadeStepMs, durationMs), this, [tick] { (*tick)(); });
}
