/*
 * Turns stored launch state into window openings. handleFirstLaunch and route read and update the
 * settings at once but leave the opening itself to the clock. Stored wishes are removed as they
 * are taken up, which keeps them from being resumed again on a later start. The windows are
 * reached through callbacks, and each is tested before its call, so an unset one is skipped.
 */
#include "app/LaunchRouter.h"

#include "app/LaunchContext.h"
#include "onboarding/OnboardingService.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

LaunchRouter::LaunchRouter(Defaults& defaults, Clock& clock, Windows windows, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock), windows_(std::move(windows)) {}

void LaunchRouter::handleFirstLaunch() {
    if (defaults_.boolOr(QStringLiteral("HasLaunchedBefore"), false)) return;
    OnboardingService::setupFirstLaunchDefaults(defaults_);
    // Marked before the timer is set, not when the window is dismissed, so a program that quits in
    // between does not treat its next start as the first.
    OnboardingService::markFirstLaunchCompleted(defaults_);
    Log::line(QStringLiteral("🚀 FIRST LAUNCH: Showing Login Window before Onboarding"));
    clock_.singleShot(kLoginDelayMs, this, [this] {
        if (windows_.showLoginWindow) windows_.showLoginWindow([this] { proceedToOnboarding(); });
    });
}

void LaunchRouter::proceedToOnboarding() {
    Log::line(QStringLiteral("🔄 Login dismissed/completed - Proceeding to Onboarding"));
    if (windows_.raiseOnboardingWindow) windows_.raiseOnboardingWindow();
}

void LaunchRouter::route(bool shouldShowOnboarding) {
    const LaunchContexts::Loaded saved = LaunchContexts::load(defaults_);
    if (saved.context) {
        const LaunchContext context = *saved.context;
        const std::optional<QString> step = saved.step;
        LaunchContexts::clear(defaults_);
        Log::line(QStringLiteral("🔄 Restart Resume: Resuming to context '") + LaunchContexts::rawValue(context) +
                  QStringLiteral("' step '") + step.value_or(QStringLiteral("none")) + QStringLiteral("'"));
        // The context and step are captured as copies: this call has returned by the time the
        // timer fires, and the stored record is already cleared.
        clock_.singleShot(kRoutingDelayMs, this, [this, context, step] {
            switch (context) {
            case LaunchContext::onboarding:
            case LaunchContext::onboardingPermissions:
            case LaunchContext::onboardingAPIToken:
                if (windows_.openOnboardingWindow) windows_.openOnboardingWindow(step);
                break;
            case LaunchContext::settingsPermissions:
                if (windows_.showSettingsTab) windows_.showSettingsTab(QStringLiteral("Permissions"));
                break;
            case LaunchContext::normal: break;
            }
        });
    }

    if (const auto tab = defaults_.stringValue(kPendingSettingsTabKey)) {
        defaults_.remove(kPendingSettingsTabKey);
        defaults_.flush();
        Log::line(QStringLiteral("🔄 Restart Resume: Opening settings to tab '") + *tab + QStringLiteral("'"));
        clock_.singleShot(kRoutingDelayMs, this, [this, tab = *tab] {
            if (windows_.showSettingsTab) windows_.showSettingsTab(tab);
        });
        // A pending tab takes the place of the wizard below, even when shouldShowOnboarding is
        // true.
        return;
    }

    if (!shouldShowOnboarding) return;
    Log::line(QStringLiteral("🎬 Showing onboarding: ") +
              (windows_.onboardingReason ? windows_.onboardingReason() : QString()));
    if (windows_.printOnboardingState) windows_.printOnboardingState();
    clock_.singleShot(kRoutingDelayMs, this, [this] {
        if (windows_.openOnboardingWindow) windows_.openOnboardingWindow(std::nullopt);
    });
}
