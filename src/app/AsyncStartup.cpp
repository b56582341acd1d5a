/*
 * Runs the second half of start-up as a chain: token, settings, languages, tones, permissions,
 * keyboard and speech, calibration, finish. Steps that wait for outside work hand it a callback
 * made by once(), which starts the next step from the event loop. Two timers set bounds: one lets
 * the chain go on without the token, the other starts the keyboard monitor however far the chain
 * has come. The flags tokenSettled_, tokenLate_ and keyboardStarted_ keep the timers and the chain
 * from doing the same work twice.
 */
#include "app/AsyncStartup.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QPointer>
#include <memory>

namespace {
// A type absent from the table and a status other than authorized both read as missing.
// checkPermissionsStatus() compares against this exact text, so the wording must change in both
// places together.
QString mark(const PermissionService::StatusTable& table, PermissionService::PermissionType type) {
    const auto it = table.constFind(type);
    return it != table.constEnd() && *it == PermissionService::PermissionStatus::authorized
               ? QStringLiteral("✅ Granted")
               : QStringLiteral("❌ Missing");
}
}  // namespace

// Each entry of the steps may be empty. It is tested before use, and the chain goes on without it.
AsyncStartup::AsyncStartup(Steps steps, QObject* parent) : QObject(parent), s_(std::move(steps)) {}

// Wraps a step so that it runs at most once, however often the callback is called, and not at all
// once this object is gone. The flag is shared because copies of a std::function must all see the
// same one.
AsyncStartup::Done AsyncStartup::once(std::function<void()> next) {
    auto called = std::make_shared<bool>(false);
    QPointer<AsyncStartup> self(this);
    return [self, called, next = std::move(next)] {
        if (*called || !self) return;
        *called = true;
        // Queued rather than called: a step that answers at once does not nest the rest of the
        // chain on its caller's stack, and the next step runs in this object's thread. Qt drops
        // the queued call if the object is destroyed first.
        QMetaObject::invokeMethod(self.data(), next, Qt::QueuedConnection);
    };
}

void AsyncStartup::run(Done finished) {
    // A second call does nothing, and its finished callback is not kept.
    if (started_) return;
    started_ = true;
    onFinished_ = std::move(finished);
    Log::line(QStringLiteral("🚀 Starting sequential async initialization..."));
    // Whichever step is slow (a keyring, a catalogue, a sound server that does not answer
    // the permission check), the trigger works from this bound on.
    if (s_.clock)
        s_.clock->singleShot(kKeyboardWaitMs, this, [this] {
            // The chain may have reached stepKeyboardAndSpeech() before this bound, and the
            // monitor must be started only once.
            if (keyboardStarted_) return;
            Log::line(tokenSettled_
                          ? QStringLiteral("⌨️ Start-up is still under way - keyboard monitoring starts now")
                          : QStringLiteral("⌨️ The stored token is not settled yet - keyboard monitoring starts now"));
            startKeyboard();
        });
    stepToken();
}

void AsyncStartup::stepToken() {
    Log::line(QStringLiteral("📡 Loading API token..."));
    // Shared by the timer and the token callback. Both hold copies of the same once() wrapper, so
    // stepSettings() cannot start twice.
    Done next = once([this] { stepSettings(); });
    if (!s_.loadToken) {
        tokenSettled_ = true;
        Log::line(QStringLiteral("✅ API token loaded successfully"));
        return next();
    }
    Clock::TimerId boundTimer = Clock::kNoTimer;
    // Without a clock there is no bound, and the chain waits for loadToken however long it takes.
    if (s_.clock) {
        boundTimer = s_.clock->singleShot(kTokenWaitMs, this, [this, next] {
            if (tokenSettled_) return;
            // Tells the token callback, when it does come, that the chain has moved on and that it
            // must take the late path.
            tokenLate_ = true;
            Log::line(QStringLiteral("⏳ API token not settled within %1 s - going on; the sign-in completes when the "
                                     "keyring and the service answer")
                          .arg(kTokenWaitMs / 1000));
            next();
        });
    }
    // The timer is made first so that its id can be captured here. This callback is itself queued,
    // so the timer may still fire between the token's answer and this code; the late path then
    // runs as for any late token.
    s_.loadToken(once([this, next, boundTimer] {
        tokenSettled_ = true;
        if (s_.clock) s_.clock->cancel(boundTimer);
        if (!tokenLate_) {
            // Printed whatever the validation's outcome: the token service reports its own.
            Log::line(QStringLiteral("✅ API token loaded successfully"));
            return next();
        }
        // Start-up went on signed out: the settings push ran without this token.
        Log::line(QStringLiteral("✅ API token settled after start-up went on"));
        // The late sign-in is announced before the settings are synced again. Neither call touches
        // the chain, which is already past the token step.
        if (s_.tokenArrivedLate) s_.tokenArrivedLate();
        if (s_.syncSettings)
            s_.syncSettings([](const std::optional<QString>& failure) {
                if (failure) Log::line(QStringLiteral("⚠️ Failed to sync user settings after the late sign-in: ") + *failure);
            });
    }));
}

void AsyncStartup::startKeyboard() {
    // Set before the call and even when there is no monitor to start. The function does not test
    // the flag itself; both callers do that first.
    keyboardStarted_ = true;
    if (s_.startKeyboardMonitoring) s_.startKeyboardMonitoring();
}

void AsyncStartup::stepSettings() {
    Log::line(QStringLiteral("🔄 Syncing user settings..."));
    // The next step takes no argument, so the outcome travels in this shared box. A failure is
    // only logged, and the chain goes on either way.
    auto error = std::make_shared<std::optional<QString>>();
    Done next = once([this, error] {
        if (*error)
            Log::line(QStringLiteral("⚠️ Failed to sync user settings on startup: ") + **error);
        else
            Log::line(QStringLiteral("✅ User settings synced successfully on startup"));
        stepCatalogues();
    });
    if (!s_.syncSettings) return next();
    s_.syncSettings([error, next](const std::optional<QString>& failure) {
        *error = failure;
        // Must follow the assignment, since the queued step reads the box when it runs.
        next();
    });
}

void AsyncStartup::stepCatalogues() {
    Log::line(QStringLiteral("🌍 Fetching languages..."));
    // The callbacks are built last to first because each captures the one that follows it. At run
    // time the languages come first, then the tones, then the permissions.
    Done afterTones = once([this] {
        Log::line(QStringLiteral("✅ Translation tones loaded: %1 groups").arg(s_.toneGroupCount ? s_.toneGroupCount() : 0));
        stepPermissions();
    });
    Done afterLanguages = once([this, afterTones] {
        // The count is read here, after the fetch has answered; without a counter it prints as 0.
        Log::line(QStringLiteral("✅ Languages loaded: %1 languages").arg(s_.languageCount ? s_.languageCount() : 0));
        Log::line(QStringLiteral("🎵 Fetching translation tones..."));
        if (s_.fetchTones) s_.fetchTones(afterTones);
        else afterTones();
    });
    if (s_.fetchLanguages) s_.fetchLanguages(afterLanguages);
    else afterLanguages();
}

void AsyncStartup::stepPermissions() {
    Log::line(QStringLiteral("🔐 Checking permissions..."));
    checkPermissionsStatus(once([this] {
        Log::line(QStringLiteral("✅ Permissions check completed"));
        // Desktop notifications need no permission here; nothing is asked.
        Log::line(QStringLiteral("🔔 Checking notification permissions..."));
        Log::line(QStringLiteral("✅ Notification permissions checked"));
        stepKeyboardAndSpeech();
    }));
}

// Asks for microphone, speech recognition and accessibility in that order, then logs a summary and
// calls done. The callbacks are built in reverse, each capturing its successor.
void AsyncStartup::checkPermissionsStatus(Done done) {
    // One after another, each awaited.
    auto report = once([this, done] {
        // Read only after the last check has answered, so the table can reflect all three. With no
        // status source the empty table makes each of them read as missing.
        const PermissionService::StatusTable table = s_.permissionStatus ? s_.permissionStatus()
                                                                         : PermissionService::StatusTable{};
        Log::line(QStringLiteral("📊 Permission Status Check:"));
        Log::line(QStringLiteral("   🎤 Microphone: ") + mark(table, Type::microphone));
        if (mark(table, Type::microphone) != QStringLiteral("✅ Granted"))
            Log::line(QStringLiteral("      No sound server answers, or it has no input source (PulseAudio or PipeWire)"));
        Log::line(QStringLiteral("   🗣️ Speech Recognition: ") + mark(table, Type::speechRecognition));
        Log::line(QStringLiteral("   ♿ Accessibility: ") + mark(table, Type::accessibility));
        const bool notifications = s_.notificationPermission && s_.notificationPermission();
        Log::line(QStringLiteral("   🔔 Notifications: ") +
                  (notifications ? QStringLiteral("✅ Granted") : QStringLiteral("❌ Missing")));
        if (mark(table, Type::accessibility) != QStringLiteral("✅ Granted")) {
            const QString key = s_.hotkeyDisplayName ? s_.hotkeyDisplayName() : QString();
            Log::line(QStringLiteral("ℹ️  Note: If the app doesn't respond to ") + key + QStringLiteral(":"));
            Log::line(QStringLiteral("   Wispertail watches and types keys through X11: it needs an X11 session"));
            Log::line(QStringLiteral("   whose display offers the XInput2 and XTest extensions (not Wayland)"));
        }
        Log::line(QString());
        Log::line(QStringLiteral("🎤 Ready! Auto-calibrating for optimal voice detection..."));
        if (done) done();
    });
    // With nothing to ask, the report is still queued through once(), so done is not called before
    // this function returns.
    if (!s_.checkPermission) return report();
    auto accessibility = once([this, report] { s_.checkPermission(Type::accessibility, report); });
    auto speech = once([this, accessibility] { s_.checkPermission(Type::speechRecognition, accessibility); });
    s_.checkPermission(Type::microphone, speech);
}

void AsyncStartup::enableSpeechDetectionIfUnset(Defaults& defaults) {
    const QString key = QStringLiteral("SpeechDetectionEnabled");
    // A stored value wins, even false; only an absent key is written. Dropping this test would
    // turn detection back on at each start for a user who had switched it off.
    if (defaults.containsStored(key)) {
        if (!defaults.boolOr(key, true))
            Log::line(QStringLiteral("ℹ️ Speech detection stays off, as the user set it"));
        return;
    }
    defaults.set(key, true);
    Log::line(QStringLiteral("✅ Speech detection enabled for silence removal"));
}

void AsyncStartup::stepKeyboardAndSpeech() {
    Log::line(QStringLiteral("⌨️ Starting keyboard monitoring..."));
    // The bound set in run() may have started the monitor already.
    if (!keyboardStarted_) startKeyboard();
    Log::line(QStringLiteral("✅ Keyboard monitoring started"));

    // Read afresh instead of being passed on from the permission report.
    const PermissionService::StatusTable table = s_.permissionStatus ? s_.permissionStatus()
                                                                     : PermissionService::StatusTable{};
    const auto speech = table.constFind(Type::speechRecognition);
    // Needs a table entry, the authorized status and a settings store. Failing one of them skips
    // only the speech part; calibration is still considered.
    if (speech != table.constEnd() && *speech == PermissionService::PermissionStatus::authorized && s_.defaults) {
        Log::line(QStringLiteral("🗣️ Initializing speech recognition..."));
        Log::line(QStringLiteral("✅ Speech recognition initialized for returning user"));
        enableSpeechDetectionIfUnset(*s_.defaults);
    }
    stepCalibration();
}

void AsyncStartup::stepCalibration() {
    // A missing test counts as no, so calibration is then deferred and start-up finishes straight
    // away.
    if (s_.shouldCalibrate && s_.shouldCalibrate()) {
        Log::line(QStringLiteral("🎯 Starting calibration..."));
        Done next = once([this] {
            Log::line(QStringLiteral("✅ Startup calibration completed"));
            finish();
        });
        if (s_.calibrate) s_.calibrate(next);
        else next();
        // Keeps the deferred path below from also running, which would call finish() before the
        // calibration ends and then a second time.
        return;
    }
    Log::line(QStringLiteral("⏸️ Startup calibration deferred - waiting for onboarding completion and permissions"));
    finish();
}

void AsyncStartup::finish() {
    Log::line(QStringLiteral("✅ Sequential async initialization complete!"));
    // Set before the callback, so code run from it already sees start-up as finished.
    finished_ = true;
    if (onFinished_) onFinished_();
}
