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
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>

namespace {
const QString kPositionKey = QStringLiteral("CustomNotificationPosition");
const QString kStyleKey = QStringLiteral("CustomNotificationStyle");
}  // namespace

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
    isEnabled_ = NotificationSwitches::isOn(*d_.defaults, NotificationSwitches::kCustomNotifications);
    const QString stored = d_.defaults->stringOr(kPositionKey);
    for (auto p : {NotificationPosition::topRight, NotificationPosition::topLeft, NotificationPosition::bottomRight,
                   NotificationPosition::bottomLeft})
        if (stored == rawValue(p)) position_ = p;
    style_ = d_.defaults->stringOr(kStyleKey) == u"Large" ? NotificationStyle::large : NotificationStyle::compact;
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

void CustomNotificationManager::setEnabled(bool enabled) {
    isEnabled_ = enabled;
    d_.defaults->set(NotificationSwitches::kCustomNotifications, enabled);
}

void CustomNotificationManager::setPosition(NotificationPosition position) {
    position_ = position;
    d_.defaults->set(kPositionKey, rawValue(position));
}

void CustomNotificationManager::setStyle(NotificationStyle style) {
    style_ = style;
    d_.defaults->set(kStyleKey, rawValue(style));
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

NotificationToastView* CustomNotificationManager::toastView() const {
    return window_ ? window_->findChild<NotificationToastView*>() : nullptr;
}

std::optional<QRect> CustomNotificationManager::availableArea() const {
    if (d_.areaUnderPointer)
        if (const std::optional<QRect> area = d_.areaUnderPointer(); area && !area->isEmpty()) return area;
    return d_.screens ? d_.screens->primaryScreenAvailable() : std::nullopt;
}

std::optional<QRect> CustomNotificationManager::calculateFrame(QSize size) const {
    // A toast on screen keeps the screen it was placed on while it grows or is recycled.
    const std::optional<QRect> area = placedArea_ ? placedArea_ : availableArea();
    if (!area) return std::nullopt;
    const bool right = position_ == NotificationPosition::topRight || position_ == NotificationPosition::bottomRight;
    const bool top = position_ == NotificationPosition::topRight || position_ == NotificationPosition::topLeft;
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
    NotificationToastView::Inputs in;
    in.style = style_;
    in.title = title;
    in.message = message;
    in.iconName = iconName;
    in.actionButtonTitle = actionButton;
    in.onAction = std::move(onAction);
    in.onClose = [self] {
        if (self) self->closeNotification();
    };
    in.onHoverChanged = [self](bool hovering) {
        if (!self) return;
        self->isHovering_ = hovering;
        if (hovering)
            self->cancelHideTimer();
        else
            self->startHideTimer(kHoverLeaveMs);
    };
    in.onSizeChange = [self](QSize size) {
        if (self) self->resizeNotificationWindow(size);
    };
    const auto durationMs = static_cast<std::int64_t>(std::max(0.0, durationSeconds) * 1000.0);
    if (window_) {
        Log::line(QStringLiteral("🔄 Recycling notification window for new content"));
        delete toastView();
        auto* view = new NotificationToastView(std::move(in), d_.clock, window_);
        window_->layout()->addWidget(view);
        view->show();
        // A wider style keeps its corner and stays inside the area.
        if (const auto frame = calculateFrame(view->size())) window_->setGeometry(*frame);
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
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new NotificationToastView(std::move(in), d_.clock, window);
    layout->addWidget(view);
    window->resize(view->size());
    window_ = window;
    const bool translucent = d_.screens && d_.screens->isCompositing();
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    placedArea_ = availableArea();
    if (const auto frame = calculateFrame(view->size())) {
        window->setGeometry(*frame);
        applyShape();
        window->show();
        if (d_.screens) d_.screens->keepOutOfTaskbarAndPager(window->winId());
    }
    startHideTimer(durationMs);
}

void CustomNotificationManager::resizeNotificationWindow(QSize size) {
    if (!window_) return;
    if (std::abs(size.width() - window_->width()) < 1 && std::abs(size.height() - window_->height()) < 1) return;
    if (const auto frame = calculateFrame(size)) window_->setGeometry(*frame);
    applyShape();
}

void CustomNotificationManager::applyShape() {
    if (!window_) return;
    if (d_.screens && d_.screens->isCompositing()) {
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
    if (!window_) return;
    QWidget* window = window_;
    window_ = nullptr;  // a toast asked for now gets a new window
    window->close();
}
