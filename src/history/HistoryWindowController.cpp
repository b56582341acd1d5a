/*
 * Builds the history window around a single history view and tracks the one window opened through
 * the controller. A request creates the window if none exists, otherwise it reuses the living one
 * and brings it to the front. When the window loses activation it posts a notification that asks
 * for playback to stop.
 */
#include "history/HistoryWindowController.h"

#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/SymbolIcons.h"
#include "app/WindowPlacement.h"
#include "app/WindowStateManager.h"
#include "platform/Log.h"

#include <QEvent>
#include <QVBoxLayout>

HistoryWindow::HistoryWindow(HistoryView::Dependencies dependencies, QWidget* parent)
    : QWidget(parent, Qt::Window),
      notifications_(dependencies.notifications ? dependencies.notifications : &NotificationCenter::shared()) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(LocalizationService::shared().localizedString(kTitle));
    setWindowIcon(SymbolIcons::programIcon());
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new HistoryView(std::move(dependencies), this);
    column->addWidget(view_);
    resize(1000, 650);
}

void HistoryWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ActivationChange arrives on gaining activation as well as on losing it; only a loss goes on
    // to the post.
    if (event->type() != QEvent::ActivationChange || isActiveWindow()) return;
    Log::line(QStringLiteral("⏸️ History Window resigned key - requesting playback stop"));
    notifications_->post(HistoryView::kStopPlaybackNotification);
}

HistoryWindowController& HistoryWindowController::shared() {
    static auto* instance = new HistoryWindowController();
    return *instance;
}

void HistoryWindowController::showWindow() {
    if (!window_) {
        window_ = new HistoryWindow();
        // Closing deletes the window, which clears the QPointer, so a later call builds a fresh
        // one.
        window_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Opened from the settings window: over it, rather than where the window manager has room.
    if (!window_->isVisible()) WindowPlacement::centre(window_, WindowStateManager::shared().settingsWindow());
    window_->show();
    window_->raise();
    window_->activateWindow();
}
