/*
 * Plays the system's permission answers. A probe copies its scripted answer under the mutex, lets
 * go of it, and passes the copy through answer(), which logs the call and may block it. A test
 * asks for a hold, starts the probe on another thread, waits until it is held, and then releases
 * it. One kind of hold catches whichever call comes next, the other is keyed by log entry, and
 * both share one condition variable. openSettingsTool() does not go through answer(), so it is
 * neither logged nor held.
 */
#include "support/FakePermissions.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

PermissionProbe FakePermissions::probeMicrophone() {
    PermissionProbe value;
    {
        // The inner scope ends the lock before answer() takes the same mutex, which is not
        // recursive. A held probe returns what it read here: setMicrophone() during the hold shows
        // only in the next probe.
        std::lock_guard<std::mutex> lock(mutex_);
        value = microphone_;
    }
    return answer(QStringLiteral("microphone"), value);
}

PermissionProbe FakePermissions::probeSpeechRecognition(const QString& locale) {
    bool available;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Matches the whole string, so "en" is not found when the list has only "en-US".
        available = speechLocales_.contains(locale);
    }
    return answer(QStringLiteral("speechRecognition ") + locale,
                  available ? PermissionProbe{true, {}, false}
                            : PermissionProbe{false, QStringLiteral("No on-device speech model for ") + locale, false});
}

PermissionProbe FakePermissions::probeAccessibility() {
    PermissionProbe value;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked first, so the switched-off bus hides whatever accessibility_ says.
        if (accessibilityBusOff_)
            value = {false, QStringLiteral("Assistive technologies are switched off"), true};
        else if (accessibility_)
            value = {true, {}, false};
        else
            value = {false, QStringLiteral("No X11 display with the XInput2 and XTest extensions"), false};
    }
    return answer(QStringLiteral("accessibility"), value);
}

PermissionProbe FakePermissions::probeScreenCapture() {
    bool available;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        available = screenCapture_;
    }
    return answer(QStringLiteral("screenCapture"),
                  available ? PermissionProbe{true, {}, false}
                            : PermissionProbe{false, QStringLiteral("The screen cannot be captured"), false});
}

bool FakePermissions::enableAccessibilityBus() {
    // Logged (and held) before the switch: a probe meanwhile still finds it off.
    answer(QStringLiteral("enableAccessibilityBus"), {true, {}, false});
    std::lock_guard<std::mutex> lock(mutex_);
    // With the bus not switched off nothing changes, so a missing display stays unavailable.
    if (accessibilityBusOff_) {
        accessibilityBusOff_ = false;
        accessibility_ = true;
    }
    return true;
}

bool FakePermissions::openSettingsTool(SettingsTool tool) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A tool that is not installed leaves no trace in openedTools_.
    if (!installedTools_.contains(tool)) return false;
    openedTools_ << tool;
    return true;
}

PermissionProbe FakePermissions::answer(const QString& entry, PermissionProbe value) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Logged before any wait, so the test can already see a held call in the log.
    log_ << entry;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++mainThreadCalls_;
    // The move from asked to holding makes the hold catch one call only. The wait gives up the
    // mutex, so setters and other probes can run meanwhile. It ends when releaseAt() removes the
    // entry, which then reads as none.
    if (entryHolds_.value(entry) == EntryHold::asked) {
        entryHolds_.insert(entry, EntryHold::holding);
        changed_.notify_all();
        changed_.wait(lock, [this, &entry] { return entryHolds_.value(entry) != EntryHold::holding; });
    }
    // A call let go by its keyed hold can still be caught here, and then needs release() as well.
    if (holdNext_) {
        holdNext_ = false;
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }
    return value;
}

void FakePermissions::setMicrophone(bool available, QString reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    microphone_ = available ? PermissionProbe{true, {}, false} : PermissionProbe{false, std::move(reason), false};
}

void FakePermissions::setAccessibility(bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    accessibility_ = available;
    // Clears the bus case too, otherwise it would go on hiding the value just set.
    accessibilityBusOff_ = false;
}

void FakePermissions::setAccessibilityBusOff() {
    std::lock_guard<std::mutex> lock(mutex_);
    accessibilityBusOff_ = true;
}

void FakePermissions::setScreenCapture(bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    screenCapture_ = available;
}

void FakePermissions::setSpeechLocales(QStringList locales) {
    std::lock_guard<std::mutex> lock(mutex_);
    speechLocales_ = std::move(locales);
}

void FakePermissions::setInstalledTools(QList<SettingsTool> tools) {
    std::lock_guard<std::mutex> lock(mutex_);
    installedTools_ = std::move(tools);
}

QList<SettingsTool> FakePermissions::openedTools() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openedTools_;
}

void FakePermissions::holdNextCall() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdNext_ = true;
}

bool FakePermissions::waitUntilHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a probe that is already waiting gives true at
    // once.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return holding_; });
}

void FakePermissions::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A hold asked for but not reached yet is dropped too, so a probe that
    // starts late never waits for a release that already came.
    holdNext_ = false;
    holding_ = false;
    changed_.notify_all();
}

void FakePermissions::holdNextCallTo(const QString& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry must equal the logged text in full, locale included: "speechRecognition en-US",
    // not "speechRecognition".
    entryHolds_.insert(entry, EntryHold::asked);
}

bool FakePermissions::waitUntilHeldAt(const QString& entry, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this, &entry] { return entryHolds_.value(entry) == EntryHold::holding; });
}

void FakePermissions::releaseAt(const QString& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Also drops a hold that no call has reached yet. Waiters of all kinds are then woken, and
    // each checks its own condition again.
    entryHolds_.remove(entry);
    changed_.notify_all();
}

QStringList FakePermissions::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

int FakePermissions::mainThreadCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mainThreadCalls_;
}
