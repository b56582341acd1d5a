#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class Defaults;

// Decides which window the user sees first after a start: the sign-in window
// and the wizard on the very first launch, whatever a relaunch asked to
// resume, a pending settings tab, or the wizard while onboarding is needed.
// Every opening runs from a timer after start-up has returned.
class LaunchRouter : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kLoginDelayMs = 300;
    static constexpr std::int64_t kRoutingDelayMs = 500;
    static inline const QString kPendingSettingsTabKey = QStringLiteral("pending_settings_tab");

    struct Windows {
        // Sets the sign-in window's dismissal callback (replacing an earlier one), then shows it.
        std::function<void(std::function<void()> onDismiss)> showLoginWindow;
        // Opens (or brings forward) the wizard, at the step when one is given.
        std::function<void(const std::optional<QString>& resumeStep)> openOnboardingWindow;
        // Brings the wizard forward when one is still open; never opens one.
        std::function<void()> raiseOnboardingWindow;
        std::function<void(const QString& tab)> showSettingsTab;
        // Why the wizard shows, for the log, and the state print-out.
        std::function<QString()> onboardingReason;
        std::function<void()> printOnboardingState;
    };

    LaunchRouter(Defaults& defaults, Clock& clock, Windows windows, QObject* parent = nullptr);

    // On the first launch: first-launch defaults, the launch marked done, the
    // sign-in window scheduled. Nothing on later launches.
    void handleFirstLaunch();
    // The relaunch context, then the pending settings tab or else the wizard.
    void route(bool shouldShowOnboarding);
    // The sign-in window's dismissal on a first launch: the wizard comes forward
    // again, when it is still open (a finished or closed one stays closed; one not
    // yet opened opens on its own schedule).
    void proceedToOnboarding();

private:
    Defaults& defaults_;
    Clock& clock_;
    Windows windows_;
};
