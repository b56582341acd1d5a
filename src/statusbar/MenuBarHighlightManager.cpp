#include "statusbar/MenuBarHighlightManager.h"

#include "app/LocalizationService.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "settings/KeyboardShortcutsSettings.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

MenuBarHighlightManager::MenuBarHighlightManager(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

MenuBarHighlightManager::MenuBarHighlightManager(Clock& clock, Defaults& defaults, QObject* parent)
    : QObject(parent), clock_(clock), defaults_(&defaults) {}

MenuBarHighlightManager::~MenuBarHighlightManager() { clock_.cancel(dismissTimer_); }

MenuBarHighlightManager& MenuBarHighlightManager::shared() {
    static auto* instance = new MenuBarHighlightManager(*Platform::shared().clock);
    return *instance;
}

QWidget* MenuBarHighlightManager::popover() const { return popover_.get(); }

QString MenuBarHighlightManager::triggerKeyHint() const {
    const Defaults& defaults = defaults_ ? *defaults_ : Defaults::shared();
    const QString key = KeyboardShortcutsSettings::getCurrentTranscriptionKey(defaults).displayName();
    return LocalizationService::shared().localizedString(QStringLiteral("Hold %1 to dictate")).arg(key);
}

void MenuBarHighlightManager::showPopover(const QString& message, double autoDismissAfter) {
    if (!statusBarItem) {
        Log::line(QStringLiteral("❌ MenuBarHighlight: No status bar button available"));
        return;
    }
    closePopover();
    popover_.reset(buildPopover(message));
    const QRect icon = statusBarItem->geometry();
    QScreen* screen = icon.isEmpty() ? nullptr : QGuiApplication::screenAt(icon.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    popover_->move(popoverOrigin(icon, screen ? screen->availableGeometry() : QRect()));
    popover_->show();
    Log::line(QStringLiteral("✅ MenuBarHighlight: Popover shown"));

    if (autoDismissAfter > 0) {
        const auto ms = static_cast<std::int64_t>(std::llround(autoDismissAfter * 1000.0));
        dismissTimer_ = clock_.singleShot(ms, this, [this] {
            dismissTimer_ = 0;
            closePopover();
        });
    }
}

void MenuBarHighlightManager::closePopover() {
    clock_.cancel(dismissTimer_);
    dismissTimer_ = 0;
    if (!popover_) return;
    popover_->hide();
    // The "Got it!" button closes the popover from inside its own click.
    popover_.release()->deleteLater();
}

QWidget* MenuBarHighlightManager::buildPopover(const QString& message) {
    auto* window = new QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                           Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("menuBarPopover"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setFrameShape(QFrame::Box);
    window->setFixedSize(kPopoverWidth, kPopoverHeight);
    window->setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);

    auto* title = new QLabel(message, window);
    title->setObjectName(QStringLiteral("popoverMessage"));
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto* hint = new QLabel(triggerKeyHint(), window);
    hint->setObjectName(QStringLiteral("popoverHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch(1);

    auto* dismiss = new QPushButton(LocalizationService::shared().localizedString(QStringLiteral("Got it!")), window);
    dismiss->setObjectName(QStringLiteral("popoverDismiss"));
    dismiss->setFocusPolicy(Qt::NoFocus);
    dismiss->setToolTip(LocalizationService::shared().localizedString(QStringLiteral("Dismiss this message")));
    connect(dismiss, &QPushButton::clicked, this, &MenuBarHighlightManager::closePopover);
    layout->addWidget(dismiss);
    return window;
}

QPoint MenuBarHighlightManager::popoverOrigin(const QRect& icon, const QRect& area) {
    if (icon.isEmpty()) {
        // The tray has not told us where the icon is: panels most often hold it at the top right.
        return {area.right() + 1 - kPopoverWidth - kGap, area.top() + kGap};
    }
    // Inside the screen; on a screen narrower than the popover, its left edge wins.
    const int x = std::max(area.left(), std::min(icon.center().x() - kPopoverWidth / 2, area.right() + 1 - kPopoverWidth));
    int y = icon.bottom() + 1 + kGap;
    // A panel at the bottom of the screen: open above the icon instead.
    if (y + kPopoverHeight > area.bottom() + 1) y = icon.top() - kGap - kPopoverHeight;
    return {x, y};
}
