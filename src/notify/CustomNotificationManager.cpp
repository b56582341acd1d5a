#include "notify/CustomNotificationManager.h"

#include "notify/NotificationSwitches.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QCursor>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
const QString kPositionKey = QStringLiteral("CustomNotificationPosition");
const QString kStyleKey = QStringLiteral("CustomNotificationStyle");
constexpr std::int64_t kFrameMs = 16;

QEasingCurve bezier(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}
// The window system's usual curve: a quick start that settles gently.
QEasingCurve defaultCurve() { return bezier(QPointF(0.25, 0.1), QPointF(0.25, 1)); }
QEasingCurve easeInEaseOut() { return bezier(QPointF(0.42, 0), QPointF(0.58, 1)); }
}  // namespace

// Moves and fades one toast window on the Clock, a step per frame. Geometry and
// opacity run on tracks of their own, so a resize during the slide-in does not stop
// the fade. Without animation everything jumps to its end at once.
class ToastMotion : public QObject {
public:
    ToastMotion(Clock* clock, QWidget* window, bool animated)
        : QObject(window), clock_(clock), window_(window), animated_(animated && clock) {}
    // The step timer has this as its context and ends with it; the window may be
    // deleted later than the clock.

    QRect target() const { return geometry_.to; }
    double targetOpacity() const { return opacity_.to; }
    bool isRunning() const { return timer_ != Clock::kNoTimer; }
    bool isAnimated() const { return animated_; }

    void setGeometryNow(const QRect& geometry) {
        geometry_ = {geometry, geometry, 0, 0, {}, false};
        window_->setGeometry(geometry);
    }
    void setOpacityNow(double opacity) {
        opacity_ = {opacity, opacity, 0, 0, {}, false};
        if (animated_) window_->setWindowOpacity(opacity);
    }
    void moveTo(const QRect& geometry, int ms, const QEasingCurve& curve) {
        if (!animated_ || ms <= 0) return setGeometryNow(geometry);
        geometry_ = {window_->geometry(), geometry, clock_->monotonicMs(), ms, curve, true};
        run();
    }
    void fadeTo(double opacity, int ms, const QEasingCurve& curve, std::function<void()> done = {}) {
        fadeDone_ = std::move(done);
        if (!animated_ || ms <= 0) {
            setOpacityNow(opacity);
            return finishFade();
        }
        opacity_ = {window_->windowOpacity(), opacity, clock_->monotonicMs(), ms, curve, true};
        run();
    }

private:
    template <typename T>
    struct Track {
        T from{}, to{};
        std::int64_t startMs = 0;
        int ms = 0;
        QEasingCurve curve;
        bool running = false;
        // Progress 0 … 1 at `now`, through the curve.
        double at(std::int64_t now) const {
            const double t = ms > 0 ? std::clamp(double(now - startMs) / ms, 0.0, 1.0) : 1.0;
            return t >= 1.0 ? 1.0 : curve.valueForProgress(t);
        }
        bool doneAt(std::int64_t now) const { return now - startMs >= ms; }
    };

    void run() {
        if (timer_ == Clock::kNoTimer) timer_ = clock_->repeating(kFrameMs, this, [this] { step(); });
    }
    void step() {
        const std::int64_t now = clock_->monotonicMs();
        if (geometry_.running) {
            const double p = geometry_.at(now);
            const QRect& a = geometry_.from;
            const QRect& b = geometry_.to;
            auto mix = [p](int x, int y) { return int(std::lround(x + (y - x) * p)); };
            window_->setGeometry(QRect(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()),
                                       mix(a.height(), b.height())));
            if (geometry_.doneAt(now)) geometry_.running = false;
        }
        if (opacity_.running) {
            const double p = opacity_.at(now);
            window_->setWindowOpacity(opacity_.from + (opacity_.to - opacity_.from) * p);
            if (opacity_.doneAt(now)) {
                opacity_.running = false;
                finishFade();
            }
        }
        if (!geometry_.running && !opacity_.running) {
            clock_->cancel(timer_);
            timer_ = Clock::kNoTimer;
        }
    }
    void finishFade() {
        if (std::function<void()> done = std::move(fadeDone_)) {
            fadeDone_ = nullptr;
            done();
        }
    }

    Clock* clock_;
    QWidget* window_;
    bool animated_;
    Track<QRect> geometry_;
    Track<double> opacity_{1.0, 1.0, 0, 0, {}, false};
    std::function<void()> fadeDone_;
    Clock::TimerId timer_ = Clock::kNoTimer;
};

QString CustomNotificationManager::rawValue(NotificationPosition position) {
    switch (position) {
    case NotificationPosition::topRight: return QStringLiteral("Top Right");
    case NotificationPosition::topLeft: return QStringLiteral("Top Left");
    case NotificationPosition::bottomRight: return QStringLiteral("Bottom Right");
    case NotificationPosition::bottomLeft: return QStringLiteral("Bottom Left");
    }
    return {};
}

QString CustomNotificationManager::rawValue(NotificationStyle style) {
    return style == NotificationStyle::large ? QStringLiteral("Large") : QStringLiteral("Compact");
}

CustomNotificationManager::CustomNotificationManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(dependencies) {
    if (!d_.defaults) d_.defaults = &Defaults::shared();
    reloadPreferences();
    // Another writer of our keys (the advanced pane, a restore) is taken over, so
    // every pane shows what the toasts will do.
    connect(d_.defaults, &Defaults::valueChanged, this, [this](const QString& key) {
        if (key == NotificationSwitches::kCustomNotifications || key == kPositionKey || key == kStyleKey)
            reloadPreferences();
    });
}

CustomNotificationManager::~CustomNotificationManager() { delete window_.data(); }

CustomNotificationManager& CustomNotificationManager::shared() {
    static auto* instance = new CustomNotificationManager(
        {&Defaults::shared(), Platform::shared().clock, Platform::shared().screenGeometry,
         []() -> std::optional<QRect> {
             QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
             if (!screen) return std::nullopt;
             return screen->availableGeometry();
         }});
    return *instance;
}

void CustomNotificationManager::reloadPreferences() {
    const bool enabled = NotificationSwitches::isOn(*d_.defaults, NotificationSwitches::kCustomNotifications);
    NotificationPosition position = NotificationPosition::topRight;
    const QString stored = d_.defaults->stringOr(kPositionKey);
    for (auto p : {NotificationPosition::topRight, NotificationPosition::topLeft, NotificationPosition::bottomRight,
                   NotificationPosition::bottomLeft})
        if (stored == rawValue(p)) position = p;
    const NotificationStyle style =
        d_.defaults->stringOr(kStyleKey) == u"Large" ? NotificationStyle::large : NotificationStyle::compact;
    if (enabled == isEnabled_ && position == position_ && style == style_) return;
    isEnabled_ = enabled;
    position_ = position;
    style_ = style;
    emit changed();
}

void CustomNotificationManager::setEnabled(bool enabled) {
    const bool differs = enabled != isEnabled_;
    isEnabled_ = enabled;
    d_.defaults->set(NotificationSwitches::kCustomNotifications, enabled);
    if (differs) emit changed();
}

void CustomNotificationManager::setPosition(NotificationPosition position) {
    const bool differs = position != position_;
    position_ = position;
    d_.defaults->set(kPositionKey, rawValue(position));
    if (differs) emit changed();
}

void CustomNotificationManager::setStyle(NotificationStyle style) {
    const bool differs = style != style_;
    style_ = style;
    d_.defaults->set(kStyleKey, rawValue(style));
    if (differs) emit changed();
}

void CustomNotificationManager::show(const std::optional<QString>& title, const QString& message,
                                     const std::optional<QString>& iconName,
                                     const std::optional<QString>& actionButton, std::function<bool()> onAction,
                                     double durationSeconds) {
    // Always presented from a later turn of the main loop, whoever calls.
    QMetaObject::invokeMethod(
        this,
        [=, this] {
            if (!isEnabled_) return;
            presentNotification(title, message, iconName, actionButton, onAction, durationSeconds);
        },
        Qt::QueuedConnection);
}

void CustomNotificationManager::showNotice(const QString& title, const QString& message, double durationSeconds) {
    QMetaObject::invokeMethod(
        this, [=, this] { presentNotification(title, message, std::nullopt, std::nullopt, {}, durationSeconds); },
        Qt::QueuedConnection);
}

NotificationToastView* CustomNotificationManager::toastView() const {
    return window_ ? window_->findChild<NotificationToastView*>() : nullptr;
}

ToastMotion* CustomNotificationManager::motion() const {
    return window_ ? static_cast<ToastMotion*>(motion_.data()) : nullptr;
}

bool CustomNotificationManager::windowIsTranslucent() const {
    return window_ && window_->testAttribute(Qt::WA_TranslucentBackground);
}

QMargins CustomNotificationManager::windowMargins() const {
    return windowIsTranslucent() ? NotificationToastView::shadowMargins() : QMargins();
}

std::optional<QRect> CustomNotificationManager::toastFrame() const {
    if (!window_) return std::nullopt;
    const ToastMotion* m = motion();
    const QRect geometry = m && !m->target().isNull() ? m->target() : window_->geometry();
    return geometry.marginsRemoved(windowMargins());
}

std::optional<QRect> CustomNotificationManager::availableArea() const {
    std::optional<QRect> area;
    if (d_.areaUnderPointer) area = d_.areaUnderPointer();
    if (!area || area->isEmpty()) area = d_.screens ? d_.screens->primaryScreenAvailable() : std::nullopt;
    // A tray panel that reserves no space would still lie over a toast in its corner.
    if (area && d_.screens) area = ScreenGeometry::withoutPanels(*area, d_.screens->panels());
    return area;
}

std::optional<QRect> CustomNotificationManager::calculateFrame(QSize size) const {
    // A toast on screen keeps the screen and the corner it was placed in while it
    // grows or is recycled.
    const std::optional<QRect> area = placedArea_ ? placedArea_ : availableArea();
    if (!area) return std::nullopt;
    const NotificationPosition position = placedArea_ ? placedPosition_ : position_;
    const bool right = position == NotificationPosition::topRight || position == NotificationPosition::bottomRight;
    const bool top = position == NotificationPosition::topRight || position == NotificationPosition::topLeft;
    int x = right ? area->x() + area->width() - size.width() - kMargin : area->x() + kMargin;
    int y = top ? area->y() + kMargin : area->y() + area->height() - size.height() - kMargin;
    // Never past the far edge either, also for a toast larger than the area.
    x = std::max(area->x(), std::min(x, area->x() + area->width() - size.width()));
    y = std::max(area->y(), std::min(y, area->y() + area->height() - size.height()));
    return QRect(QPoint(x, y), size);
}

void CustomNotificationManager::presentNotification(const std::optional<QString>& title, const QString& message,
                                                    const std::optional<QString>& iconName,
                                                    const std::optional<QString>& actionButton,
                                                    std::function<bool()> onAction, double durationSeconds) {
    QPointer<CustomNotificationManager> self(this);
    // The callbacks of a toast that has since been replaced or is fading out must
    // not steer the one now on screen.
    const std::uint64_t generation = ++generation_;
    auto current = [self, generation] { return self && self->generation_ == generation; };
    NotificationToastView::Inputs in;
    in.style = style_;
    in.title = title;
    in.message = message;
    in.iconName = iconName;
    in.actionButtonTitle = actionButton;
    in.onAction = std::move(onAction);
    in.onClose = [self, current] {
        if (current()) self->closeNotification();
    };
    in.onHoverChanged = [self, current](bool hovering) {
        if (!current()) return;
        self->isHovering_ = hovering;
        if (hovering)
            self->cancelHideTimer();
        else
            self->startHideTimer(kHoverLeaveMs);
    };
    in.onSizeChange = [self, current](QSize size) {
        if (current()) self->resizeNotificationWindow(size);
    };
    const auto durationMs = static_cast<std::int64_t>(std::max(0.0, durationSeconds) * 1000.0);
    if (window_) {
        Log::line(QStringLiteral("🔄 Recycling notification window for new content"));
        delete toastView();
        auto* view = new NotificationToastView(std::move(in), d_.clock, window_);
        view->setTranslucent(windowIsTranslucent());
        static_cast<QVBoxLayout*>(window_->layout())->addWidget(view, 0, Qt::AlignLeft | Qt::AlignTop);
        view->show();
        // Not moved: a wider style keeps its corner and stays inside the area.
        if (const auto frame = calculateFrame(view->size())) motion()->setGeometryNow(frame->marginsAdded(windowMargins()));
        applyShape();
        if (!isHovering_) startHideTimer(durationMs);
        return;
    }
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                            Qt::WindowDoesNotAcceptFocus);
    window->setObjectName(QStringLiteral("notificationWindow"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setFocusPolicy(Qt::NoFocus);
    // Asked once per window: its look and its motion stay as they began.
    const bool translucent = d_.screens && d_.screens->isCompositing();
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    auto* layout = new QVBoxLayout(window);
    const QMargins margins = translucent ? NotificationToastView::shadowMargins() : QMargins();
    layout->setContentsMargins(margins);
    // The window follows the toast's size through the manager (gliding there with a
    // compositor), not through the layout, which would snap it at once.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    auto* view = new NotificationToastView(std::move(in), d_.clock, window);
    view->setTranslucent(translucent);
    layout->addWidget(view, 0, Qt::AlignLeft | Qt::AlignTop);
    window->resize(view->size().grownBy(margins));
    auto* motion = new ToastMotion(d_.clock, window, translucent);
    window_ = window;
    motion_ = motion;
    placedArea_ = availableArea();
    placedPosition_ = position_;
    if (const auto frame = calculateFrame(view->size())) {
        const QRect target = frame->marginsAdded(margins);
        // It slides in from 12 beside its place, on the side of the nearer screen edge;
        // without a compositor it is mapped where it stays, so it never jumps.
        const bool right =
            placedPosition_ == NotificationPosition::topRight || placedPosition_ == NotificationPosition::bottomRight;
        const int offset = motion->isAnimated() ? (right ? kSlideOffset : -kSlideOffset) : 0;
        motion->setGeometryNow(target.translated(offset, 0));
        motion->setOpacityNow(0.0);
        applyShape();
        // A notification from its first map on: it follows the user to another desktop,
        // and so does the recycled window of the next toast.
        if (d_.screens) d_.screens->presentAsNotification(window->winId());
        window->show();
        if (d_.screens) d_.screens->keepOutOfTaskbarAndPager(window->winId());
        motion->moveTo(target, kSlideInMs, defaultCurve());
        motion->fadeTo(1.0, kSlideInMs, defaultCurve());
    }
    startHideTimer(durationMs);
}

void CustomNotificationManager::resizeNotificationWindow(QSize size) {
    if (!window_) return;
    const std::optional<QRect> now = toastFrame();
    if (now && std::abs(size.width() - now->width()) < 1 && std::abs(size.height() - now->height()) < 1) return;
    if (const auto frame = calculateFrame(size)) motion()->moveTo(frame->marginsAdded(windowMargins()), kResizeMs, easeInEaseOut());
    applyShape();
}

void CustomNotificationManager::applyShape() {
    if (!window_) return;
    if (windowIsTranslucent()) {
        window_->clearMask();
        return;
    }
    // Pixels outside the rounded outline are not part of the window at all, so the
    // desktop below shows there instead of black corners.
    QBitmap bitmap(window_->size());
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawPath(NotificationToastView::outline(window_->size()));
    painter.end();
    window_->setMask(bitmap);
}

void CustomNotificationManager::startHideTimer(std::int64_t ms) {
    cancelHideTimer();
    if (!d_.clock) return;
    QPointer<CustomNotificationManager> self(this);
    hideTimer_ = d_.clock->singleShot(ms, this, [self] {
        if (self) self->closeNotification();
    });
}

void CustomNotificationManager::cancelHideTimer() {
    if (hideTimer_ && d_.clock) d_.clock->cancel(hideTimer_);
    hideTimer_ = 0;
}

void CustomNotificationManager::closeNotification() {
    cancelHideTimer();
    isHovering_ = false;
    placedArea_.reset();
    ++generation_;
    if (!window_) return;
    QPointer<QWidget> window = window_.data();
    ToastMotion* fading = motion();
    window_ = nullptr;  // a toast asked for now gets a new window
    motion_ = nullptr;
    // The fading toast takes no more clicks; it closes when the fade ends.
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto finish = [window] {
        if (window) window->close();
    };
    if (fading)
        fading->fadeTo(0.0, kFadeOutMs, defaultCurve(), finish);
    else
        finish();
}
