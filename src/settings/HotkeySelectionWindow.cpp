/*
 * Lets the user press a key combination and store it as the recording hotkey. A capture borrows
 * the keyboard monitor's key callback, pauses the global shortcuts and filters the application's
 * key events; stopCapturing gives all three back, so every way out of a capture has to pass
 * through it. An accepted combination waits in capturedHotkey_ and reaches the settings only when
 * Save is pressed. The services come from the dependencies where given, else from the shared ones.
 */
#include "settings/HotkeySelectionWindow.h"

#include "app/FixedWindow.h"
#include "app/LocalizationService.h"
#include "account/AlertPresenter.h"
#include "app/AppDelegate.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "notify/PermissionRow.h"
#include "platform/Defaults.h"
#include "platform/KeyEventSource.h"
#include "platform/Log.h"
#include "recording/HotKeyManager.h"
#include "recording/KeyboardMonitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

// Looked up when shown, so the interface language of the moment.
QString idleInstruction() { return tr_(QStringLiteral("Click 'Capture Hotkey' and press your desired key combination")); }

// Tells the press of a modifier key itself from the press of a key that can complete a
// combination.
bool isPureModifier(std::uint16_t code) {
    switch (code) {
    case 54:  // right Super: a modifier key on this desktop, like the other six
    case 55:
    case 56:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62: return true;
    default: return false;
    }
}

// The combination on the control background, rounded; the fill follows the palette.
class HotkeyLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The fill is painted first so that the text lands on top of it. The painter must end before
    // QLabel paints, since QLabel opens its own painter on the same widget and only one may be
    // active at a time.
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, palette().color(QPalette::Base));
        p.end();
        QLabel::paintEvent(event);
    }
};

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* l = WindowParts::textLabel(text, font, color, parent, Qt::AlignHCenter | Qt::AlignVCenter);
    return l;
}
}  // namespace

HotkeySelectionWindow::HotkeySelectionWindow(QWidget* parent) : HotkeySelectionWindow(Dependencies(), parent) {}

HotkeySelectionWindow::HotkeySelectionWindow(Dependencies dependencies, QWidget* parent)
    : QWidget(parent, FixedWindow::flags() | Qt::WindowStaysOnTopHint), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("HotkeySelectionWindow"));
    FixedWindow::apply(this, tr_(QStringLiteral("Hotkey Settings")), QSize(480, 450));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(14);
    stack->addStretch(1);
    QWidget* symbol = PermissionLook::symbolView(QStringLiteral("keyboard.fill"), AppColors::blue(), 56, this);
    symbol->setAccessibleName(tr_(QStringLiteral("Keyboard")));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    stack->addWidget(label(tr_(QStringLiteral("Set Recording Hotkey")), Typography::font(18, QFont::DemiBold),
                           AppColors::primaryText(), this));
    instruction_ = label(idleInstruction(), Typography::font(13), AppColors::secondaryText(), this);
    instruction_->setObjectName(QStringLiteral("instruction"));
    // Room for two lines is kept from the start, so a change between a one-line and a two-line
    // instruction does not move the rows below.
    instruction_->setMinimumHeight(instruction_->fontMetrics().lineSpacing() * 2);
    stack->addWidget(instruction_);

    // names() and defaults() already read d_ here, so the dependencies have to be set in the
    // initializer list, before this body runs.
    current_ = new HotkeyLabel(tr_(QStringLiteral("Current: %1")).arg(names().name(HotkeyConfiguration::fromUserDefaults(defaults()))),
                               this);
    current_->setFont(Typography::monospaced(16, QFont::Medium));
    current_->setAlignment(Qt::AlignCenter);
    AppColors::setTextColor(current_, AppColors::blueText());
    current_->setObjectName(QStringLiteral("currentHotkey"));
    current_->setWordWrap(false);
    current_->setMinimumSize(160, 32);
    current_->setContentsMargins(12, 4, 12, 4);
    stack->addWidget(current_, 0, Qt::AlignHCenter);

    auto* warning = new QHBoxLayout();
    warning->setSpacing(8);
    warning->addStretch(1);
    QWidget* triangle =
        PermissionLook::symbolView(QStringLiteral("exclamationmark.triangle.fill"), AppColors::orange(), 16, this);
    triangle->setAccessibleName(tr_(QStringLiteral("Warning")));
    warning->addWidget(triangle);
    QLabel* warningText = label(tr_(QStringLiteral("Use modifier keys (Super, Alt, Ctrl, Shift) to avoid conflicts")),
                                Typography::font(11), AppColors::secondaryText(), this);
    warningText->setWordWrap(false);
    warning->addWidget(warningText);
    warning->addStretch(1);
    stack->addLayout(warning);

    auto* separator = new QFrame(this);
    separator->setFixedSize(200, 1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, AppColors::separator());
    separator->setPalette(line);
    stack->addWidget(separator, 0, Qt::AlignHCenter);

    auto* shortcuts = new QVBoxLayout();
    shortcuts->setSpacing(4);
    shortcuts->addWidget(label(tr_(QStringLiteral("Global Shortcuts")), Typography::font(12, QFont::DemiBold),
                               AppColors::secondaryText(), this));
    // The correction window's shortcut, as the keyboard monitor watches for it.
    shortcuts->addWidget(label(tr_(QStringLiteral("Smart Correction: Shift Super W")), Typography::monospaced(13, QFont::Medium),
                               AppColors::primaryText(), this));
    stack->addLayout(shortcuts);

    capture_ = new QPushButton(tr_(QStringLiteral("Capture Hotkey")), this);
    capture_->setObjectName(QStringLiteral("captureButton"));
    capture_->setFont(Typography::font(14, QFont::Medium));
    capture_->setFixedSize(180, 40);
    capture_->setAutoDefault(false);
    stack->addWidget(capture_, 0, Qt::AlignHCenter);

    error_ = label(QString(), Typography::font(12), AppColors::redText(), this);
    error_->setObjectName(QStringLiteral("saveError"));
    error_->hide();
    stack->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(20);
    cancel_ = new QPushButton(tr_(QStringLiteral("Cancel")), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setFont(Typography::font(14));
    save_ = new QPushButton(tr_(QStringLiteral("Save")), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setFont(Typography::font(14, QFont::Medium));
    // Stays disabled until handleCaptureEvent accepts a combination, because before that there is
    // nothing to save.
    save_->setEnabled(false);
    save_->setDefault(true);
    for (QPushButton* b : {cancel_, save_}) {
        b->setFixedHeight(36);
        b->setMinimumWidth(150);
        buttons->addWidget(b, 1);
    }
    auto* buttonRow = new QWidget(this);
    buttonRow->setLayout(buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttonRow->setFixedWidth(320);
    stack->addSpacing(6);
    stack->addWidget(buttonRow, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    connect(capture_, &QPushButton::clicked, this, &HotkeySelectionWindow::captureHotkey);
    connect(cancel_, &QPushButton::clicked, this, &HotkeySelectionWindow::cancelSelection);
    connect(save_, &QPushButton::clicked, this, &HotkeySelectionWindow::saveHotkey);
}

// A window destroyed in mid-capture would otherwise leave the global shortcuts paused. The labels
// that stopCapturing writes to still exist here: child widgets are deleted later, by the base
// class destructor.
HotkeySelectionWindow::~HotkeySelectionWindow() {
    if (isCapturing_) stopCapturing();
}

Defaults& HotkeySelectionWindow::defaults() const { return d_.defaults ? *d_.defaults : Defaults::shared(); }

KeyNames HotkeySelectionWindow::names() const { return d_.keyNames ? d_.keyNames() : KeyNames::current(); }

// Asked anew on each call rather than kept, so a monitor that was replaced is noticed. The result
// is null when there is neither a provider nor an application delegate, and callers must check it.
KeyboardMonitor* HotkeySelectionWindow::monitor() const {
    if (d_.keyboardMonitor) return d_.keyboardMonitor();
    AppDelegate* app = AppDelegate::shared();
    return app ? app->keyboardMonitor() : nullptr;
}

bool HotkeySelectionWindow::active() const { return d_.isActive ? d_.isActive() : isActiveWindow(); }

void HotkeySelectionWindow::setInstruction(const QString& text, const QColor& color) {
    instruction_->setText(text);
    AppColors::setTextColor(instruction_, color);
}

// The button works as a toggle. Mouse clicks are not filtered during a capture, so a second click
// ends it.
void HotkeySelectionWindow::captureHotkey() {
    if (isCapturing_)
        stopCapturing();
    else
        startCapturing();
}

void HotkeySelectionWindow::cancelSelection() { close(); }

// The refusal comes before any state changes, so a failed start leaves nothing to undo. After that
// the flag is set before the callback is installed, since handleCaptureEvent turns away events
// while isCapturing_ is false.
void HotkeySelectionWindow::startCapturing() {
    KeyboardMonitor* running = monitor();
    if (!running || !running->isMonitoring()) {
        // Without the system-wide watch no key can be read: say so instead of waiting forever.
        setInstruction(tr_(QStringLiteral("Keys cannot be read yet: allow Wispertail to watch the keyboard first")),
                       AppColors::redText());
        return;
    }
    isCapturing_ = true;
    capturingMonitor_ = running;
    capture_->setText(tr_(QStringLiteral("Press key combination...")));
    setInstruction(tr_(QStringLiteral("Press any key combination now (Escape to cancel)")), AppColors::orangeText());
    // The monitor holds the callback and may outlive this window; the guarded pointer then reads
    // null and the callback returns false instead of touching a dead object.
    QPointer<HotkeySelectionWindow> self(this);
    running->setKeyCapture([self](const KeyEvent& event) { return self && self->handleCaptureEvent(event); });
    // Paired with the resume in stopCapturing through the same branch; a pause without it would
    // leave the shortcuts off after the window is gone.
    if (d_.pauseGlobalShortcuts)
        d_.pauseGlobalShortcuts(true);
    else
        HotKeyManager::shared().pauseAll();
    qApp->installEventFilter(this);
    // handleCaptureEvent takes keys only while this window is active, so it is brought to the
    // front as the capture begins.
    raise();
    activateWindow();
}

// Does nothing when no capture runs, which lets closeEvent call it without asking. A combination
// accepted earlier is kept: only the button and the instruction go back to their idle texts.
void HotkeySelectionWindow::stopCapturing() {
    if (!isCapturing_) return;
    isCapturing_ = false;
    capture_->setText(tr_(QStringLiteral("Capture Hotkey")));
    setInstruction(idleInstruction(), AppColors::secondaryText());
    // The callback is cleared only if the monitor it was given to is still the current one; a
    // different monitor never received it from this capture.
    if (capturingMonitor_ && capturingMonitor_ == monitor()) capturingMonitor_->setKeyCapture({});
    capturingMonitor_ = nullptr;
    qApp->removeEventFilter(this);
    if (d_.pauseGlobalShortcuts)
        d_.pauseGlobalShortcuts(false);
    else
        HotKeyManager::shared().resumeAll();
    Log::line(QStringLiteral("📵 Stopped capturing hotkeys"));
}

// Returns true for an event the capture has used up and false for one it leaves alone. The order
// of the tests matters. For Shift Super W, the presses of Shift and Super are used up and the
// capture goes on; the press of W then arrives with both modifier flags, passes every test and
// ends the capture.
bool HotkeySelectionWindow::handleCaptureEvent(const KeyEvent& event) {
    // Keys typed into another window are that window's; the watch handles them as always.
    if (!isCapturing_ || !active()) return false;
    // A held key repeats; without this, holding a plain letter would raise the warning again with
    // each repeat.
    if (event.autoRepeat) return true;
    // Tested before the modifiers, so Escape cancels even with Ctrl or Super held and can never
    // become part of the hotkey.
    if (event.type == KeyEvent::Type::keyDown && event.keyCode == kEscape) {
        stopCapturing();
        return true;
    }
    // Modifier changes and releases wait for the key that completes the combination.
    if (event.type != KeyEvent::Type::keyDown) return true;
    // Flags outside the mask are dropped here, so they neither count as a modifier nor end up in
    // the stored hotkey.
    const std::uint64_t modifiers = event.flags & kModifierMask;
    // The capture stays on after the warning, so another combination can be pressed without
    // clicking the button again.
    if (modifiers == 0) {
        Log::line(QStringLiteral("⚠️ No modifiers detected, showing warning"));
        showInvalidHotkeyAlert();
        return true;
    }
    // A modifier's own press can carry a modifier flag and so get past the test above, but it does
    // not complete a combination.
    if (isPureModifier(event.keyCode)) return true;
    // One set of names serves both the check and the label, so the two cannot disagree if the
    // names change in between.
    const KeyNames keyNames = names();
    if (HotkeyConfiguration::keyName(event.keyCode, keyNames).isEmpty()) {
        // A key of this keyboard the program has no code for could not be stored and read back.
        setInstruction(tr_(QStringLiteral("This key cannot be used. Press another key combination (Escape to cancel)")),
                       AppColors::orangeText());
        return true;
    }
    HotkeyConfiguration hotkey;
    hotkey.keyCode = event.keyCode;
    hotkey.modifierFlags = modifiers;
    hotkey.displayName = HotkeyConfiguration::getDisplayName(event.keyCode, modifiers, keyNames);
    // Only the accepted combination is logged: other keys may be someone's typing.
    Log::line(QStringLiteral("✅ Valid hotkey captured: ") + hotkey.displayName);
    // Held in memory only. A later capture replaces it, while a cancelled one leaves it in place
    // and Save enabled.
    capturedHotkey_ = hotkey;
    current_->setText(tr_(QStringLiteral("New: %1")).arg(hotkey.displayName));
    AppColors::setTextColor(current_, AppColors::greenText());
    save_->setEnabled(true);
    error_->hide();
    // Comes last because it also resets the instruction; the "New:" text stays, as stopCapturing
    // does not touch that label.
    stopCapturing();
    return true;
}

void HotkeySelectionWindow::showInvalidHotkeyAlert() {
    AlertRequest alert;
    alert.title = tr_(QStringLiteral("Invalid Hotkey"));
    alert.text = tr_(QStringLiteral(
        "Please use at least one modifier key (Super, Alt, Ctrl, or Shift) to avoid conflicts with normal typing."));
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {tr_(QStringLiteral("OK"))};
    alert.window = this;
    AlertPresenter* presenter = d_.alerts ? d_.alerts : AlertPresenter::shared();
    if (presenter)
        presenter->present(alert, [](int) {});
    else
        Log::line(QStringLiteral("⚠️ ") + alert.title + QStringLiteral(": ") + alert.text);
}

// On a failed store the window stays open with the combination kept, so pressing Save again
// retries, and onHotkeySelected is not called.
void HotkeySelectionWindow::saveHotkey() {
    if (!capturedHotkey_) return;
    const HotkeyConfiguration hotkey = *capturedHotkey_;
    if (!hotkey.saveToUserDefaults(defaults())) {
        error_->setText(tr_(QStringLiteral("The hotkey could not be saved. Please try again.")));
        error_->show();
        Log::line(QStringLiteral("❌ Recording hotkey could not be stored"));
        return;
    }
    // Runs after the store has succeeded, so a listener that reads the settings finds the new
    // hotkey there.
    if (onHotkeySelected) onHotkeySelected(hotkey);
    AlertRequest alert;
    alert.title = tr_(QStringLiteral("Hotkey Updated"));
    alert.text = tr_(QStringLiteral("Recording hotkey set to: %1")).arg(hotkey.displayName);
    alert.buttons = {tr_(QStringLiteral("OK"))};
    AlertPresenter* presenter = d_.alerts ? d_.alerts : AlertPresenter::shared();
    if (presenter)
        presenter->present(alert, [](int) {});
    else
        Log::line(QStringLiteral("ℹ️ ") + alert.title + QStringLiteral(": ") + alert.text);
    // Save can also be clicked while a further capture is running; closing ends that capture
    // through closeEvent.
    close();
}

// The first Escape during a capture is left to handleCaptureEvent, which ends the capture; the
// next one arrives here with no capture running and closes the window.
void HotkeySelectionWindow::keyPressEvent(QKeyEvent* event) {
    if (isCapturing_) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Installed on the whole application, so it sees events for every object. Only those for widgets
// of this window are stopped; keys for another window, such as an alert with its own, go through.
bool HotkeySelectionWindow::eventFilter(QObject* watched, QEvent* event) {
    // During a capture no key reaches this window's controls (Return would press Save).
    if (isCapturing_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
                         event->type() == QEvent::ShortcutOverride)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Cancel, Save and Escape all close through here, as does the title bar, so a running capture ends
// whichever is used.
void HotkeySelectionWindow::closeEvent(QCloseEvent* event) {
    stopCapturing();
    QWidget::closeEvent(event);
}
