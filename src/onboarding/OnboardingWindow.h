#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class Defaults;
class QWidget;

// The first-run wizard's window. Its steps come later: for now it says what it
// is, lets the user finish (which marks onboarding completed and calls
// `onCompleted`) or close it. One window at a time. Main thread only.
class OnboardingWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 600;

    explicit OnboardingWindow(Defaults& defaults, QObject* parent = nullptr);
    ~OnboardingWindow() override;
    // The visible onboarding window when there is one, else a new one.
    static OnboardingWindow& shared();
    // Raises the wizard of shared() when it is still open; false (and nothing
    // made) when there is none or it was closed or finished.
    static bool raiseOpenWindow();

    // Raises the window above normal windows, centres it, makes it key and front.
    void show();
    void close();
    // The raw text of an onboarding step ("permissions") the wizard starts at.
    void setResumeStep(const QString& step);
    QString resumeStep() const { return resumeStep_; }
    bool isVisible() const;
    QWidget* window() const;

    // Called when the window closes after the wizard was completed
    // (the application delegate's completeAppSetupAfterOnboarding).
    std::function<void()> onCompleted;
    // The keyboard monitor's onboarding delegate is handed over by show(): set by the
    // application. The argument is null until the wizard has its state object.
    std::function<void(QObject* stateManager)> onShown;

    // The "Finish" button.
    void finish();

private:
    void createWindow();
    void showResumeStep();

    Defaults& defaults_;
    std::unique_ptr<QWidget> window_;
    QString resumeStep_;
    bool completed_ = false;
};
