#pragma once
#include "notify/PermissionService.h"

#include <QList>
#include <QString>
#include <functional>

class Defaults;
class Permissions;
class LanguageMapper;
class QObject;

// What the first-run wizard needs to know about the program's state.
class OnboardingService {
public:
    // Why the wizard is shown.
    struct OnboardingReason {
        enum class Kind { firstLaunch, neverCompleted, missingPermissions };
        Kind kind = Kind::firstLaunch;
        QList<PermissionService::PermissionType> missing;  // for missingPermissions
        // A log text: "First launch - welcome experience", "Onboarding was never
        // completed", "Missing permissions: microphone, accessibility".
        QString description() const;
    };

    // What the wizard needs granted: microphone and accessibility. On-device recognition
    // is an extra (only English has a model here), so it never holds the wizard open.
    static bool isRequired(PermissionService::PermissionType type);
    // Among the required ones, in that order, those whose status is not `authorized`
    // (a permission never checked is not granted).
    static QList<PermissionService::PermissionType> getMissingPermissions();
    static QList<PermissionService::PermissionType> getMissingPermissions(const PermissionService& permissions);
    // What the three probes found.
    struct PermissionReadings {
        QList<PermissionService::PermissionType> missing;  // microphone, speech recognition, accessibility
        bool soundServerUnreachable = false;                // the microphone's reason: no sound server answered
    };
    // Microphone, speech recognition and accessibility as the desktop answers now: the
    // three probes run at once on workers and this waits for all of them (never on the
    // main thread: a sound server or bus that does not answer holds it for a second).
    // The same through the process-wide platform and the dictation language.
    static QList<PermissionService::PermissionType> probeMissingPermissions();
    static QList<PermissionService::PermissionType> probeMissingPermissions(Permissions& permissions,
                                                                            const QString& speechLocale);
    static PermissionReadings readPermissions(Permissions& permissions, const QString& speechLocale);
    // The same without waiting: `done` runs on the main thread, never inside the call,
    // unless `context` has gone by then. The locale is read here, on the main thread.
    static void probePermissions(Permissions& permissions, const QString& speechLocale, QObject* context,
                                 std::function<void(const PermissionReadings&)> done);
    static void probePermissions(QObject* context, std::function<void(const PermissionReadings&)> done);
    // The missing permissions that decide whether the wizard shows: all of them, but for a
    // user who finished setup not a microphone missing only because the sound server did
    // not answer (a server stopped or not yet started is told in a notice; the wizard
    // cannot help with it).
    static QList<PermissionService::PermissionType> decidingMissing(const Defaults& defaults,
                                                                    const PermissionReadings& readings);
    // The log name: "microphone", "speech recognition", "accessibility".
    static QString permissionName(PermissionService::PermissionType type);

    // True unless `HasLaunchedBefore` and `onboardingCompleted` are both true and
    // nothing required is missing (speech recognition in `missing` is not).
    static bool shouldShowOnboarding(const Defaults& defaults, const QList<PermissionService::PermissionType>& missing);
    static bool shouldShowOnboarding();
    static OnboardingReason getOnboardingReason(const Defaults& defaults,
                                                const QList<PermissionService::PermissionType>& missing);
    static OnboardingReason getOnboardingReason();
    // Logs the first-launch flag, the onboarding flag and the permission states.
    static void printCurrentState(const Defaults& defaults, const QList<PermissionService::PermissionType>& missing);
    static void printCurrentState();

    // The settings of a new installation; a stored speech-detection or mute choice stays.
    static void setupFirstLaunchDefaults(Defaults& defaults);
    static void markFirstLaunchCompleted(Defaults& defaults);
    static void markOnboardingCompleted(Defaults& defaults);
};
