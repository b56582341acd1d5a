/*
 * Gates and runs the noise calibration that starts without the user asking, and answers whether
 * the microphone may be opened. The delayed trigger goes through the event loop, asks the startup
 * check and only then starts the recorder; a direct call to the run method skips that check.
 * Settings and permissions are read again on each call, so no earlier answer is kept here. The
 * recorder is a public pointer that has to be set from outside before a calibration can run.
 */
#include "recording/MicrophoneService.h"

#include "notify/PermissionService.h"
#include "onboarding/OnboardingService.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/AudioRecorder.h"

namespace {
QString permissionName(PermissionService::PermissionType type) {
    switch (type) {
    case PermissionService::PermissionType::microphone: return QStringLiteral("microphone");
    case PermissionService::PermissionType::speechRecognition: return QStringLiteral("speech recognition");
    case PermissionService::PermissionType::accessibility: return QStringLiteral("accessibility");
    default: return QStringLiteral("notifications");
    }
}
QString yesNo(bool value) { return value ? QStringLiteral("✅ Yes") : QStringLiteral("❌ No"); }
}  // namespace

MicrophoneService::MicrophoneService(Defaults& defaults, Clock& clock, PermissionService& permissions,
                                     QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock), permissions_(permissions) {}

// Allocated once and never deleted, so no destructor runs for it at exit. The platform's defaults
// and clock are dereferenced here and must exist before the first call.
MicrophoneService& MicrophoneService::shared() {
    static MicrophoneService* instance =
        new MicrophoneService(*Platform::shared().defaults, *Platform::shared().clock, PermissionService::shared());
    return *instance;
}

bool MicrophoneService::shouldPerformStartupCalibration() const {
    using Type = PermissionService::PermissionType;
    const bool onboarded = defaults_.boolOr(QStringLiteral("onboardingCompleted"), false);
    // The permissions onboarding requires; on-device recognition is an extra and holds nothing up.
    const QList<Type> missing = OnboardingService::getMissingPermissions(permissions_);
    const bool granted = missing.isEmpty();
    const bool customized = defaults_.boolOr(QStringLiteral("UserHasCustomizedSensitivity"), false);
    // All three conditions must hold. With onboarding done, no permission missing and a customized
    // sensitivity, the result is true && true && !true = false, so a user's own setting keeps the
    // calibration from starting.
    const bool should = onboarded && granted && !customized;
    Log::line(QStringLiteral("📊 Startup Calibration Check:"));
    Log::line(QStringLiteral("   🎬 Onboarding Completed: ") + yesNo(onboarded));
    Log::line(QStringLiteral("   🔐 Required Permissions: ") +
              (granted ? QStringLiteral("✅ All Granted") : QStringLiteral("❌ Missing")));
    if (!granted) {
        QStringList names;
        for (Type type : missing) names << permissionName(type);
        Log::line(QStringLiteral("      Missing: ") + names.join(QStringLiteral(", ")));
    }
    Log::line(QStringLiteral("   🎯 Should Calibrate: ") + yesNo(should));
    if (customized) Log::line(QStringLiteral("      Reason: User has customized sensitivity"));
    return should;
}

void MicrophoneService::performStartupCalibration(std::function<void()> done) {
    if (!audioRecorder) {
        Log::line(QStringLiteral("❌ MicrophoneService: AudioRecorder not available for calibration"));
        if (done) done();
        return;
    }
    Log::line(QStringLiteral("🎯 Starting automatic environment calibration..."));
    Log::line(QStringLiteral("🔇 Learning ambient noise levels for optimal voice detection"));
    audioRecorder->startEnvironmentCalibration();
    // Completion is a fixed wait of 2500 ms, not a signal from the recorder, so the constant has
    // to cover the time the recorder needs.
    clock_.singleShot(kCalibrationWaitMs, this, [done] {
        Log::line(QStringLiteral("✅ Startup calibration complete - voice detection optimized!"));
        if (done) done();
    });
}

void MicrophoneService::triggerDelayedCalibration() {
    // Queued even when called on the object's own thread: the call returns first, and the check
    // sees the settings as they are when the event is handled. Qt drops the event if the service
    // is destroyed before that.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!shouldPerformStartupCalibration()) return;
            Log::line(QStringLiteral("🎯 Triggering delayed startup calibration..."));
            performStartupCalibration();
        },
        Qt::QueuedConnection);
}

bool MicrophoneService::canUseMicrophone() const {
    // Only the exact value "system" denies access; an absent setting falls back to "mic" and is
    // allowed.
    if (defaults_.stringOr(QStringLiteral("audio_input_source"), QStringLiteral("mic")) == QLatin1String("system")) {
        Log::line(QStringLiteral("🚫 MicrophoneService: Access DENIED (Strict System Audio Mode)"));
        return false;
    }
    return true;
}
