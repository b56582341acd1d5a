/*
 * Builds one window around one SettingsView and reuses both for every opening. show() registers
 * the window, places it, tells the content it has appeared and sets shown_; windowWillClose()
 * undoes this once per opening, with shown_ as the guard. Keys are caught by an event filter on
 * the whole application, which acts only while the window or its visible sheet is active. Focus
 * goes through focusWindowOrSheet(), so a sheet is never bypassed.
 */
#include "settings/SettingsWindowController.h"

#include "app/AppDelegate.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/WindowStateManager.h"
#include "model/WindowParts.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "recording/AudioRecorder.h"
#include "settings/SettingsModalSheet.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

SettingsWindowController::Dependencies SettingsWindowController::sharedDependencies() {
    Dependencies d;
    d.view = SettingsView::sharedDependencies();
    // Looked up on each call rather than stored, so a recorder created after the controller is
    // still found; without an application delegate the answer is null.
    d.recorder = []() -> AudioRecorder* {
        AppDelegate* app = AppDelegate::shared();
        return app ? app->audioRecorder() : nullptr;
    };
    d.quit = [] {
        if (AppDelegate* app = AppDelegate::shared())
            app->quitApplication();
        else
            QCoreApplication::quit();
    };
    return d;
}

SettingsWindowController::SettingsWindowController(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    auto* window = new WindowParts::ClosingWindow();
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setWindowTitle(LocalizationService::shared().localizedString(QStringLiteral("Wispertail Settings")));
    window->resize(kWidth, kHeight);
    window->setMinimumSize(kWidth, kHeight);
    window->setMaximumSize(kMaximumWidth, kMaximumHeight);
    window->setAutoFillBackground(true);
    window->setBackgroundRole(QPalette::Window);
    window->onClose = [this] { windowWillClose(); };
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Owned by the window as its child, so settingsView_ is valid just as long as window_ is.
    settingsView_ = new SettingsView(QStringLiteral("Account"), d_.view, window);
    layout->addWidget(settingsView_);
    window_.reset(window);

    Log::line(QStringLiteral("🔧 Setting up keyboard shortcuts for settings window"));
    // A filter on the window alone would miss keys delivered to its child widgets or to the sheet.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    Log::line(QStringLiteral("✅ Keyboard shortcuts configured for settings window"));
}

SettingsWindowController::~SettingsWindowController() {
    // eventFilter() reads window_ and settingsView_, so it is taken off before the members are
    // destroyed.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // Unregisters only its own window; a registration that meanwhile belongs to another window is
    // left alone.
    if (window_ && WindowStateManager::shared().settingsWindow() == window_.get())
        WindowStateManager::shared().unregisterSettingsWindow();
}

SettingsWindowController& SettingsWindowController::shared() {
    // Held by pointer and never deleted, so no widget is destroyed during static cleanup, after
    // the QApplication is gone. The first call needs a running QApplication, since it creates
    // widgets.
    static auto* instance = new SettingsWindowController();
    return *instance;
}

QString SettingsWindowController::sectionForName(const QString& name) {
    if (name == QStringLiteral("Stats")) return QStringLiteral("Account");
    if (name == QStringLiteral("Permissions")) return QStringLiteral("Miscellaneous");
    return name;
}

void SettingsWindowController::show() {
    if (!window_) return;
    // Repeated on every call because windowWillClose() takes the registration away.
    WindowStateManager::shared().registerSettingsWindow(window_.get());
    // An open window returns early: its size and place stay, and contentDidAppear() is not called
    // a second time for the same opening.
    if (window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
        focusWindowOrSheet();
        return;
    }
    window_->resize(kWidth, kHeight);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Without a screen the window opens where it was. The frame is centred; its
    // decoration is known once the window has been shown.
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize decoration = window_->frameGeometry().size() - window_->geometry().size();
        // For a free area of 1920 × 1040 at (0, 0) and a decoration of 0 × 30, the frame is 800 ×
        // 630 and goes to (560, 205).
        const QSize frame = QSize(kWidth, kHeight) + decoration;
        window_->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    shown_ = true;
    settingsView_->contentDidAppear();
    // Some window managers hand the focus over only once the window is mapped.
    if (Clock* clock = d_.view.clock) {
        QPointer<QWidget> window = window_.get();
        clock->singleShot(kRefocusDelayMs, window_.get(), [this, window] {
            // Within the delay the window may have been closed or destroyed; the focus is then
            // left where it is.
            if (!window || !window->isVisible()) return;
            focusWindowOrSheet();
        });
    }
}

QWidget* SettingsWindowController::shownSheet() const {
    QWidget* sheet = settingsView_ ? settingsView_->modalSheet() : nullptr;
    // A sheet that exists but is hidden counts as none, so callers need only a null test.
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

void SettingsWindowController::focusWindowOrSheet() {
    // A sheet over the window keeps the keyboard: activating the window itself would
    // give the focus to content the sheet blocks.
    if (QWidget* sheet = shownSheet()) {
        sheet->raise();
        if (!sheet->isActiveWindow()) sheet->activateWindow();
        return;
    }
    if (!window_->isActiveWindow()) window_->activateWindow();
    settingsView_->setFocus();
}

void SettingsWindowController::showWithTab(const QString& name) {
    // Selected before showing, so the window comes up on the requested section instead of changing
    // panes in view.
    settingsView_->setSelectedSidebarItem(sectionForName(name));
    show();
}

void SettingsWindowController::close() {
    if (window_ && window_->isVisible()) window_->close();
}

QString SettingsWindowController::selectedTab() const { return settingsView_->selectedSidebarItem(); }

bool SettingsWindowController::isVisible() const { return window_ && window_->isVisible(); }

QWidget* SettingsWindowController::window() const { return window_.get(); }

void SettingsWindowController::windowWillClose() {
    // A close of a window that is not open (or a second close event) has nothing to release.
    if (!shown_) return;
    // Cleared before the releases, so a close event arriving during them finds nothing left to do.
    shown_ = false;
    if (WindowStateManager::shared().settingsWindow() == window_.get())
        WindowStateManager::shared().unregisterSettingsWindow();
    if (AudioRecorder* recorder = d_.recorder ? d_.recorder() : nullptr) {
        recorder->stopMonitoring(AudioRecorder::kSettingsSource);
        // Without this the recorder would keep a level callback set for a window that has closed.
        recorder->setOnAudioLevelUpdate(nullptr);
        Log::line(QStringLiteral("🔧 Cleaned up microphone monitoring on Settings window close"));
    }
    // Posted whether or not there was a recorder to release.
    if (d_.view.notifications) d_.view.notifications->post(kStopSpeechDetector);
    Log::line(QStringLiteral("🔧 Posted notification to stop speech detector on Settings window close"));
    settingsView_->contentDidDisappear();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The window's keys, also while its sheet has the keyboard.
    QWidget* active = QApplication::activeWindow();
    // The filter sees the events of the whole application, so the type and the active window are
    // checked before the cast to a key event.
    if (event->type() != QEvent::KeyPress || !window_ || !active ||
        (active != window_.get() && active != shownSheet()))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Control alone: with Shift, Alt or Super the key is someone else's.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return QObject::eventFilter(watched, event);
    if (key->key() == Qt::Key_Q) {
        Log::line(QStringLiteral("⌨️ Command+Q pressed in settings - quitting application"));
        if (d_.quit) d_.quit();
        // Returning true consumes the key, so the focused control does not handle it as well;
        // other keys take the normal path.
        return true;
    }
    if (key->key() == Qt::Key_W) {
        Log::line(QStringLiteral("⌨️ Command+W pressed in settings - closing window"));
        // Closes the settings window even when the sheet is the one holding the keyboard.
        window_->close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
