#pragma once
#include <QString>
#include <optional>

class Defaults;

// What a window saves just before the program restarts itself, so the next
// start can resume there. Stored as its raw value.
enum class LaunchContext { normal, onboarding, onboardingPermissions, onboardingAPIToken, settingsPermissions };

namespace LaunchContexts {
inline const QString kContextKey = QStringLiteral("pendingLaunchContext");
inline const QString kStepKey = QStringLiteral("pendingOnboardingStep");

QString rawValue(LaunchContext context);
// Exactly the five raw values, case-sensitive.
std::optional<LaunchContext> fromRawValue(const QString& raw);

struct Loaded {
    std::optional<LaunchContext> context;
    std::optional<QString> step;
};

// Without a step, a step saved earlier stays stored.
void save(Defaults& defaults, LaunchContext context, const std::optional<QString>& onboardingStep = std::nullopt);
Loaded load(const Defaults& defaults);
void clear(Defaults& defaults);
}  // namespace LaunchContexts
