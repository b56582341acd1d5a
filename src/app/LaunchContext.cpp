/*
 * Carries one record, a context and an optional step, across a restart through the settings. save
 * writes it before the process ends, load reads it without removing it, and clear drops both keys
 * so that a later start does not resume again. One table translates in both directions.
 */
#include "app/LaunchContext.h"

#include "platform/Defaults.h"
#include "platform/Log.h"

#include <array>
#include <utility>

namespace {
// Each enumerator needs its row here: without one, rawValue would store it as "normal" and the
// place to resume would be lost. The texts are what the settings hold, so changing one makes an
// earlier record unreadable.
constexpr std::array<std::pair<LaunchContext, const char*>, 5> kRawValues{{
    {LaunchContext::normal, "normal"},
    {LaunchContext::onboarding, "onboarding"},
    {LaunchContext::onboardingPermissions, "onboardingPermissions"},
    {LaunchContext::onboardingAPIToken, "onboardingAPIToken"},
    {LaunchContext::settingsPermissions, "settingsPermissions"},
}};
}  // namespace

namespace LaunchContexts {

QString rawValue(LaunchContext context) {
    for (const auto& [value, raw] : kRawValues)
        if (value == context) return QString::fromLatin1(raw);
    return QStringLiteral("normal");
}

std::optional<LaunchContext> fromRawValue(const QString& raw) {
    for (const auto& [value, text] : kRawValues)
        if (raw == QLatin1String(text)) return value;
    return std::nullopt;
}

void save(Defaults& defaults, LaunchContext context, const std::optional<QString>& onboardingStep) {
    defaults.set(kContextKey, rawValue(context));
    if (onboardingStep) defaults.set(kStepKey, *onboardingStep);
    // The process is about to restart: the record must be on disk now.
    defaults.synchronize();
    Log::line(QStringLiteral("💾 LaunchContext: Saved context '") + rawValue(context) + QStringLiteral("' step '") +
              onboardingStep.value_or(QStringLiteral("none")) + QStringLiteral("'"));
}

Loaded load(const Defaults& defaults) {
    Loaded loaded;
    // A text outside the table leaves the context empty, while the step is still read.
    if (const auto raw = defaults.stringValue(kContextKey)) loaded.context = fromRawValue(*raw);
    loaded.step = defaults.stringValue(kStepKey);
    return loaded;
}

void clear(Defaults& defaults) {
    defaults.remove(kContextKey);
    defaults.remove(kStepKey);
    defaults.flush();
    Log::line(QStringLiteral("🧹 LaunchContext: Cleared pending context"));
}

}  // namespace LaunchContexts
