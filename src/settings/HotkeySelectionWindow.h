#pragma once
#include "model/HotkeyConfiguration.h"
#include "model/KeyNames.h"

#include <QWidget>
#include <functional>
#include <optional>

class AlertPresenter;
class Defaults;
class KeyboardMonitor;
class QLabel;
class QPushButton;
struct KeyEvent;

// "Hotkey Settings": a window on top in which the user records a key with at least
// one of Super, Alt, Ctrl or Shift as the recording hotkey. The key comes from the
// keyboard monitor's system-wide watch, and only while this window is the active
// one; during a capture the window's own key events are swallowed, the global
// shortcuts are paused and the watch starts no dictation. Save stores the record,
// tells `onHotkeySelected` and confirms; a store that fails says so and keeps the window.
class HotkeySelectionWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::uint64_t kModifierMask = 0x1E0000;
    static constexpr std::uint16_t kEscape = 53;

    struct Dependencies {
        Defaults* defaults = nullptr;  // null: the process-wide settings
        // The running monitor, or null; unset: the application delegate's.
        std::function<KeyboardMonitor*()> keyboardMonitor;
        std::function<KeyNames()> keyNames;  // unset: as the platform's watch finds the keymap
        AlertPresenter* alerts = nullptr;    // null: the process-wide presenter
        // Pauses (true) and resumes (false) the global shortcuts; unset: the shared manager's.
        std::function<void(bool paused)> pauseGlobalShortcuts;
        // Whether the window counts as the active one; unset: the window system's answer.
        std::function<bool()> isActive;
    };

    explicit HotkeySelectionWindow(QWidget* parent = nullptr);
    explicit HotkeySelectionWindow(Dependencies dependencies, QWidget* parent = nullptr);
    ~HotkeySelectionWindow() override;

    std::function<void(const HotkeyConfiguration&)> onHotkeySelected;

    void captureHotkey();  // starts a capture, or stops the one running
    void cancelSelection();
    void saveHotkey();
    bool isCapturing() const { return isCapturing_; }
    const std::optional<HotkeyConfiguration>& capturedHotkey() const { return capturedHotkey_; }
    // One event of the watch; true when the capture took it.
    bool handleCaptureEvent(const KeyEvent& event);

    QLabel* instructionLabel() const { return instruction_; }
    QLabel* currentHotkeyLabel() const { return current_; }
    QPushButton* captureButton() const { return capture_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startCapturing();
    void stopCapturing();
    void showInvalidHotkeyAlert();
    Defaults& defaults() const;
    KeyNames names() const;
    KeyboardMonitor* monitor() const;
    bool active() const;
    void setInstruction(const QString& text, const QColor& color);

    Dependencies d_;
    QLabel* instruction_ = nullptr;
    QLabel* current_ = nullptr;
    QPushButton* capture_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* error_ = nullptr;
    bool isCapturing_ = false;
    std::optional<HotkeyConfiguration> capturedHotkey_;
    KeyboardMonitor* capturingMonitor_ = nullptr;
};
