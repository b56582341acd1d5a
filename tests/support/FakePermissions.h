#pragma once
#include "platform/Permissions.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <condition_variable>
#include <mutex>

// Scripted permission answers. Thread-safe: probes run on the program's workers
// while the test sets answers and reads the log.
class FakePermissions final : public Permissions {
public:
    PermissionProbe probeMicrophone() override;
    PermissionProbe probeSpeechRecognition(const QString& locale) override;
    PermissionProbe probeAccessibility() override;
    PermissionProbe probeScreenCapture() override;
    bool enableAccessibilityBus() override;
    bool openSettingsTool(SettingsTool tool) override;

    void setMicrophone(bool available, QString reason = QStringLiteral("No input source on the sound server"));
    void setAccessibility(bool available);
    // Accessibility unavailable only because the bus's switch is off: enabling fixes it.
    void setAccessibilityBusOff();
    void setScreenCapture(bool available);
    // Locales with an on-device model; en-US by default.
    void setSpeechLocales(QStringList locales);
    // Settings tools that start; none by default.
    void setInstalledTools(QList<SettingsTool> tools);
    QList<SettingsTool> openedTools() const;

    // The next probe reads its answer, then waits until release().
    void holdNextCall();
    // Blocks until a held probe is waiting; false after `timeoutMs`.
    bool waitUntilHeld(int timeoutMs = 5000);
    void release();
    // The same for the next call of one kind (a log entry, below) only; several kinds
    // can be held at once, each released by its own entry.
    void holdNextCallTo(const QString& entry);
    bool waitUntilHeldAt(const QString& entry, int timeoutMs = 5000);
    void releaseAt(const QString& entry);

    // "microphone", "speechRecognition en-US", "accessibility", "screenCapture", "enableAccessibilityBus"
    QStringList log() const;
    int mainThreadCalls() const;

private:
    PermissionProbe answer(const QString& entry, PermissionProbe value);  // mutex_ not held

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    PermissionProbe microphone_{true, {}, false};
    bool accessibility_ = true;
    bool accessibilityBusOff_ = false;
    bool screenCapture_ = true;
    QStringList speechLocales_{QStringLiteral("en-US")};
    QList<SettingsTool> installedTools_;
    QList<SettingsTool> openedTools_;
    bool holdNext_ = false;
    bool holding_ = false;  // a probe is waiting
    enum class EntryHold { none, asked, holding };  // none: what an absent entry reads as
    QHash<QString, EntryHold> entryHolds_;
    QStringList log_;
    int mainThreadCalls_ = 0;
};
