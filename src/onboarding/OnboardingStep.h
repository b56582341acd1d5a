#pragma once
#include <QString>
#include <optional>

// The wizard's steps in order; the raw value is what a relaunch saves to resume.
enum class OnboardingStep { logoAnimation, apiToken, permissions, readyToUse, demo };

namespace OnboardingSteps {
inline QString rawValue(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::logoAnimation: return QStringLiteral("logoAnimation");
    case OnboardingStep::apiToken: return QStringLiteral("apiToken");
    case OnboardingStep::permissions: return QStringLiteral("permissions");
    case OnboardingStep::readyToUse: return QStringLiteral("readyToUse");
    case OnboardingStep::demo: return QStringLiteral("demo");
    }
    return {};
}
// None for a text that names no step.
inline std::optional<OnboardingStep> fromRawValue(const QString& raw) {
    for (OnboardingStep step : {OnboardingStep::logoAnimation, OnboardingStep::apiToken, OnboardingStep::permissions,
                                OnboardingStep::readyToUse, OnboardingStep::demo})
        if (rawValue(step) == raw) return step;
    return std::nullopt;
}
}  // namespace OnboardingSteps
