#pragma once
#include "notify/NotificationToastView.h"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

class Clock;
class Defaults;
class ScreenGeometry;
class ToastMotion;

// Owns the one toast window: our own frameless, always-on-top window that never
// takes the focus, in a corner of the available area of the screen under the
// pointer (else the primary screen). It holds
// the toast preferences, closes the toast after a while (not while the pointer
// rests on it) and keeps it inside the available area when its size changes.
//
// With a compositing manager the window is translucent, leaves room around the
// toast for its shadow, slides in while it fades in, glides to a new size and fades
// out. Without one nothing can blend: the window is opaque, cut to the toast's
// outline, and every animation jumps to its end.
class CustomNotificationManager : public QObject {
    Q_OBJECT
public:
    enum class NotificationPosition { topRight, topLeft, bottomRight, bottomLeft };
    using NotificationStyle = NotificationToastView::Style;
    static QString rawValue(NotificationPosition position);
    static QString rawValue(NotificationStyle style);
    static constexpr int kMargin = 20;
    static constexpr int kHoverLeaveMs = 2000;
    static constexpr int kSlideOffset = 12;
    static constexpr int kSlideInMs = 250;
    static constexpr int kResizeMs = 300;
    static constexpr int kFadeOutMs = 200;

    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        ScreenGeometry* screens = nullptr;
        // The available area of the screen under the pointer; none: the primary's.
        std::function<std::optional<QRect>()> areaUnderPointer;
    };
    explicit CustomNotificationManager(Dependencies dependencies, QObject* parent = nullptr);
    ~CustomNotificationManager() override;
    static CustomNotificationManager& shared();

    bool isEnabled() const { return isEnabled_; }
    NotificationPosition position() const { return position_; }
    NotificationStyle style() const { return style_; }
    void setEnabled(bool enabled);
    void setPosition(NotificationPosition position);
    void setStyle(NotificationStyle style);

    // Any thread; presents on the main thread when the toasts are on.
    void show(const std::optional<QString>& title, const QString& message, const std::optional<QString>& iconName,
              const std::optional<QString>& actionButton, std::function<bool()> onAction, double durationSeconds);
    // Any thread; presents on the main thread whether or not the toasts are on: a
    // failure the user must hear of where the desktop shows no notifications.
    void showNotice(const QString& title, const QString& message, double durationSeconds);
    void closeNotification();

    // Where a toast of `size` goes; none without a screen.
    std::optional<QRect> calculateFrame(QSize size) const;
    // Where the window was placed last; its area until the toast closes.
    std::optional<QRect> placedArea() const { return placedArea_; }
    QWidget* notificationWindow() const { return window_; }
    NotificationToastView* toastView() const;
    // Where the toast itself lies on screen (its window without the shadow's room);
    // where it is heading while it moves. None without a toast.
    std::optional<QRect> toastFrame() const;
    // The room around the toast in its window: none without a compositing manager.
    QMargins windowMargins() const;

signals:
    // isEnabled, position or style changed.
    void changed();

private:
    // The three preferences as stored now; a write by anyone else is taken over.
    void reloadPreferences();
    void presentNotification(const std::optional<QString>& title, const QString& message,
                             const std::optional<QString>& iconName, const std::optional<QString>& actionButton,
                             std::function<bool()> onAction, double durationSeconds);
    std::optional<QRect> availableArea() const;
    // Without a compositing manager the window is opaque and its corners are cut
    // away; with one it is translucent and the rounded toast paints itself.
    void applyShape();
    void resizeNotificationWindow(QSize size);
    ToastMotion* motion() const;
    bool windowIsTranslucent() const;
    void startHideTimer(std::int64_t ms);
    void cancelHideTimer();

    Dependencies d_;
    bool isEnabled_ = false;
    NotificationPosition position_ = NotificationPosition::topRight;
    NotificationStyle style_ = NotificationStyle::compact;
    QPointer<QWidget> window_;
    QPointer<QObject> motion_;  // the ToastMotion of window_, a child of it
    std::uint64_t hideTimer_ = 0;
    bool isHovering_ = false;
    std::optional<QRect> placedArea_;
    // The corner the shown toast was placed in: it stays there when the preference
    // changes meanwhile.
    NotificationPosition placedPosition_ = NotificationPosition::topRight;
    // Tells the callbacks of a toast that was replaced or closed from the current one.
    std::uint64_t generation_ = 0;
};
