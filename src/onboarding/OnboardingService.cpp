/*
 * Decides whether the wizard shows, and why, from two stored flags and a list of missing
 * permissions. Such a list comes either from the statuses PermissionService has recorded or from
 * probes that ask the desktop now; readPermissions() is where the probes run, and the other
 * probing functions wrap it. The deciding functions take the list as an argument, so one reading
 * can pass through decidingMissing(), shouldShowOnboarding() and getOnboardingReason() in turn.
 * The last functions write the settings and flags that later decisions read.
 */
#include "onboarding/OnboardingService.h"

#include "catalogs/LanguageMapper.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Permissions.h"
#include "platform/AudioInput.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <atomic>

using Type = PermissionService::PermissionType;

namespace {
// Two separate flags, each set by its own mark function; the wizard stays away only when both are
// true.
const QString kHasLaunchedBefore = QStringLiteral("HasLaunchedBefore");
const QString kOnboardingCompleted = QStringLiteral("onboardingCompleted");

// Blocks until all probes have answered, and so does each overload that calls it. Asking
// shouldShowOnboarding() and then getOnboardingReason() without arguments probes twice, and the
// two answers may differ; passing one list to both avoids that.
QList<Type> probeNow() {
    return OnboardingService::probeMissingPermissions(*Platform::shared().permissions,
                                                      PermissionService::dictationLocale(LanguageMapper::shared()));
}

QString yesNo(bool value) { return value ? QStringLiteral("✅ Yes") : QStringLiteral("❌ No"); }
QString grantedMissing(bool granted) { return granted ? QStringLiteral("✅ Granted") : QStringLiteral("❌ Missing"); }
}  // namespace

QString OnboardingService::OnboardingReason::description() const {
    switch (kind) {
    case Kind::firstLaunch: return QStringLiteral("First launch - welcome experience");
    case Kind::neverCompleted: return QStringLiteral("Onboarding was never completed");
    case Kind::missingPermissions: {
        QStringList names;
        for (Type type : missing) names << permissionName(type);
        return QStringLiteral("Missing permissions: ") + names.join(QStringLiteral(", "));
    }
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a kind left out.
    return {};
}

QString OnboardingService::permissionName(Type type) {
    switch (type) {
    case Type::microphone: return QStringLiteral("microphone");
    case Type::speechRecognition: return QStringLiteral("speech recognition");
    case Type::accessibility: return QStringLiteral("accessibility");
    case Type::automation: return QStringLiteral("automation");
    case Type::screenRecording: return QStringLiteral("screen recording");
    }
    return {};
}

QList<Type> OnboardingService::getMissingPermissions() { return getMissingPermissions(PermissionService::shared()); }

// The same two types are listed in getMissingPermissions(); a change to one belongs in the other.
bool OnboardingService::isRequired(Type type) { return type == Type::microphone || type == Type::accessibility; }

namespace {
// Keeps the order of the input: microphone and speech recognition missing gives microphone alone.
QList<Type> requiredOnly(const QList<Type>& missing) {
    QList<Type> out;
    for (Type type : missing)
        if (OnboardingService::isRequired(type)) out << type;
    return out;
}
}  // namespace

QList<Type> OnboardingService::getMissingPermissions(const PermissionService& permissions) {
    QList<Type> missing;
    // Reads recorded statuses and probes nothing, so it does not wait on the desktop; speech
    // recognition never appears in this result.
    for (Type type : {Type::microphone, Type::accessibility})
        if (permissions.statusOf(type) != PermissionService::PermissionStatus::authorized) missing << type;
    return missing;
}

QList<Type> OnboardingService::probeMissingPermissions() { return probeNow(); }

QList<Type> OnboardingService::probeMissingPermissions(Permissions& permissions, const QString& speechLocale) {
    return readPermissions(permissions, speechLocale).missing;
}

OnboardingService::PermissionReadings OnboardingService::readPermissions(Permissions& permissions,
                                                                         const QString& speechLocale) {
    // Each probe may wait on the sound server or the display; together they cost the
    // slowest one. A pool of our own: waiting on it never runs a probe on this thread.
    PermissionProbe microphone;
    std::atomic<bool> speech = false;
    std::atomic<bool> accessibility = false;
    QThreadPool pool;
    // One thread for each probe, so that none queues behind a slow one.
    pool.setMaxThreadCount(3);
    // The tasks write to locals by reference, which is sound only because waitForDone() comes
    // before any return. `microphone` needs no atomic: one task writes it, and it is read after
    // the wait.
    pool.start([&] { microphone = permissions.probeMicrophone(); });
    pool.start([&] { speech = permissions.speechRecognitionAvailable(speechLocale); });
    pool.start([&] { accessibility = permissions.accessibilityAvailable(); });
    pool.waitForDone();

    // Filled after the wait, so the order of the list is fixed and does not depend on which probe
    // finished first.
    PermissionReadings readings;
    if (!microphone.available) readings.missing << Type::microphone;
    if (!speech) readings.missing << Type::speechRecognition;
    if (!accessibility) readings.missing << Type::accessibility;
    // Told apart by the exact reason text. With any other reason this stays false, while the
    // microphone is still listed as missing.
    readings.soundServerUnreachable = !microphone.available && microphone.reason == AudioInput::kUnreachableText;
    return readings;
}

void OnboardingService::probePermissions(Permissions& permissions, const QString& speechLocale, QObject* context,
                                         std::function<void(const PermissionReadings&)> done) {
    // Turns null when the context is destroyed, so a late answer is dropped instead of reaching a
    // dead object.
    QPointer<QObject> guard(context);
    // `permissions` is captured by reference and must outlive the task; the locale is copied. The
    // wait inside readPermissions() holds a pool thread and not the caller's.
    QThreadPool::globalInstance()->start([&permissions, speechLocale, guard, done = std::move(done)] {
        const PermissionReadings readings = readPermissions(permissions, speechLocale);
        // Posted to the application, which outlives every context; the guard is read there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [guard, done, readings] {
                // A null context counts as one that has gone: `done` is then never called.
                if (guard && done) done(readings);
            },
            Qt::QueuedConnection);
    });
}

void OnboardingService::probePermissions(QObject* context, std::function<void(const PermissionReadings&)> done) {
    probePermissions(*Platform::shared().permissions, PermissionService::dictationLocale(LanguageMapper::shared()),
                     context, std::move(done));
}

QList<Type> OnboardingService::decidingMissing(const Defaults& defaults, const PermissionReadings& readings) {
    const bool finished = defaults.boolOr(kHasLaunchedBefore, false) && defaults.boolOr(kOnboardingCompleted, false);
    // For a finished user and an unreachable sound server, a missing microphone and accessibility
    // become accessibility alone, and a missing microphone alone becomes an empty list, which
    // shows no wizard. Anyone else gets the list unchanged.
    if (!finished || !readings.soundServerUnreachable) return readings.missing;
    QList<Type> missing = readings.missing;
    missing.removeAll(Type::microphone);
    return missing;
}

// An unset flag reads as false, so an empty store shows the wizard. With both flags true, speech
// recognition missing alone gives false.
bool OnboardingService::shouldShowOnboarding(const Defaults& defaults, const QList<Type>& missing) {
    return !defaults.boolOr(kHasLaunchedBefore, false) || !defaults.boolOr(kOnboardingCompleted, false) ||
           !requiredOnly(missing).isEmpty();
}

bool OnboardingService::shouldShowOnboarding() { return shouldShowOnboarding(Defaults::shared(), probeNow()); }

// The first match wins: before the first launch is marked, the reason is firstLaunch even with
// permissions missing, and `missing` stays empty. Only the last case fills it, with the required
// types.
OnboardingService::OnboardingReason OnboardingService::getOnboardingReason(const Defaults& defaults,
                                                                           const QList<Type>& missing) {
    OnboardingReason reason;
    if (!defaults.boolOr(kHasLaunchedBefore, false)) {
        reason.kind = OnboardingReason::Kind::firstLaunch;
    } else if (!defaults.boolOr(kOnboardingCompleted, false)) {
        reason.kind = OnboardingReason::Kind::neverCompleted;
    } else if (!requiredOnly(missing).isEmpty()) {
        reason.kind = OnboardingReason::Kind::missingPermissions;
        reason.missing = requiredOnly(missing);
    }
    // Nothing to do gives firstLaunch: only asked when the wizard is shown anyway.
    return reason;
}

OnboardingService::OnboardingReason OnboardingService::getOnboardingReason() {
    return getOnboardingReason(Defaults::shared(), probeNow());
}

// Logs the list as given, so speech recognition can read as missing although it does not affect
// the decision. The reason is asked for only when the wizard would show, since it means nothing
// otherwise.
void OnboardingService::printCurrentState(const Defaults& defaults, const QList<Type>& missing) {
    const bool shouldShow = shouldShowOnboarding(defaults, missing);
    Log::line(QStringLiteral("📊 Onboarding Service State:"));
    Log::line(QStringLiteral("   🚀 First Launch: ") + yesNo(!defaults.boolOr(kHasLaunchedBefore, false)));
    Log::line(QStringLiteral("   🎬 Onboarding Completed: ") + yesNo(defaults.boolOr(kOnboardingCompleted, false)));
    Log::line(QStringLiteral("   🎤 Microphone Permission: ") + grantedMissing(!missing.contains(Type::microphone)));
    Log::line(QStringLiteral("   🗣️ Speech Recognition: ") +
              grantedMissing(!missing.contains(Type::speechRecognition)));
    Log::line(QStringLiteral("   ♿ Accessibility: ") + grantedMissing(!missing.contains(Type::accessibility)));
    Log::line(QStringLiteral("   🎯 Should Show Onboarding: ") + yesNo(shouldShow));
    if (shouldShow)
        Log::line(QStringLiteral("   📝 Reason: ") + getOnboardingReason(defaults, missing).description());
}

void OnboardingService::printCurrentState() { printCurrentState(Defaults::shared(), probeNow()); }

// The recording choice and the hotkeys are overwritten without a look at what is stored, so a
// second call would reset a user's keys. It does not mark the first launch as completed; that is a
// separate call.
void OnboardingService::setupFirstLaunchDefaults(Defaults& defaults) {
    defaults.set(QStringLiteral("keep_audio_recordings"), true);
    defaults.set(QStringLiteral("transcription_mode_key"), QStringLiteral("function"));
    Log::line(QStringLiteral("⌨️ Transcription hotkey set to: Function key"));
    for (const char* key : {"processing_mode_key", "action_mode_key", "translation_mode_key",
                            "screen_intelligence_mode_key"})
        defaults.set(QString::fromLatin1(key), QStringLiteral("none"));
    Log::line(QStringLiteral("⌨️ All other mode hotkeys set to: None"));
    defaults.remove(QStringLiteral("RightOptionProcessingMode"));

    // A reinstalled user's own choice (even false) survives; only a gap is filled.
    if (!defaults.containsStored(QStringLiteral("SpeechDetectionEnabled"))) {
        defaults.set(QStringLiteral("SpeechDetectionEnabled"), true);
        Log::line(QStringLiteral("🗣️ Speech Detection enabled by default for new users"));
    }
    if (!defaults.containsStored(QStringLiteral("MuteSystemVolumeDuringRecording"))) {
        defaults.set(QStringLiteral("MuteSystemVolumeDuringRecording"), true);
        Log::line(QStringLiteral("🔇 Volume muting during recording enabled by default for new users"));
    }
    Log::line(QStringLiteral("🎉 First launch defaults configured"));
}

// With this flag alone the wizard still shows, now with the reason neverCompleted.
void OnboardingService::markFirstLaunchCompleted(Defaults& defaults) {
    defaults.set(kHasLaunchedBefore, true);
    Log::line(QStringLiteral("✅ First launch marked as completed"));
}

// Not enough by itself: shouldShowOnboarding() also wants the first-launch flag and the required
// permissions.
void OnboardingService::markOnboardingCompleted(Defaults& defaults) {
    defaults.set(kOnboardingCompleted, true);
    Log::line(QStringLiteral("✅ Onboarding marked as completed"));
}
