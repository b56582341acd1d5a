#pragma once
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class AlertPresenter;
class Defaults;
class QDialog;
class QWidget;

// The modal "Long Press Delay Settings" dialog: how long a trigger key must be
// held before recording starts, on a slider from 0.1 to 3.0 seconds with four
// presets. Saving stores `LongPressDelay`, hands the delay to the completion and
// confirms with a second alert.
class DelaySettingsDialog {
public:
    using Completion = std::function<void(double seconds)>;
    static inline const QString kDelayKey = QStringLiteral("LongPressDelay");
    static constexpr double kMinimum = 0.1;
    static constexpr double kMaximum = 3.0;
    static constexpr double kDefault = 0.5;
    // Slider steps per second: values between the 0.1 s marks are allowed.
    static constexpr int kStepsPerSecond = 10000;

    // Opens the dialog and returns at once (over the active window, modal to it).
    // The completion runs only when the user saves.
    static void show(Completion completion);
    // Opens the dialog window-modal over `parent`'s window and returns at once: no
    // nested event loop runs under the caller. The dialog deletes itself when closed.
    static QPointer<QDialog> open(QWidget* parent, Defaults& defaults, Completion completion,
                                  AlertPresenter* alerts = nullptr);
    // The dialog, built and not yet shown (its Save does what show() describes).
    // `alerts` none: the process-wide presenter.
    static std::unique_ptr<QDialog> create(Defaults& defaults, Completion completion, AlertPresenter* alerts = nullptr);
    static void showConfirmationAlert(double delay, AlertPresenter* alerts = nullptr);
    // The stored delay, or 0.5 when none (or no number) is stored.
    static double storedDelay(const Defaults& defaults);

    DelaySettingsDialog() = delete;
};
