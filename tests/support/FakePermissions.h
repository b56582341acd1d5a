#pragma once
#include "platform/Permissions.h"

#include <QStringList>
#include <condition_variable>
#include <mutex>

// Scripted permission answers. Thread-safe: probes run on the program's workers
// while the test sets answers and reads the log.
class FakePermissions final : public Permissions {
public:
    bool microphoneAvailable() override;
    bool speechRecognitionAvailable(const QString& locale) override;
    bool accessibilityAvailable() override;

    void setMicrophone(bool available);
    void setAccessibility(bool available);
    // Locales with an on-device model; en-US by default.
    void setSpeechLocales(QStringList locales);

    // The next probe reads its answer, then waits until release().
    void holdNextCall();
    // Blocks until a held probe is waiting; false after `timeoutMs`.
    bool waitUntilHeld(int timeoutMs = 5000);
    void release();

    QStringList log() const;  // "microphone", "speechRecognition en-US", "accessibility"
    int mainThreadCalls() const;

private:
    bool answer(const QString& entry, bool value);  // mutex_ not held

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool microphone_ = true;
    bool accessibility_ = true;
    QStringList speechLocales_{QStringLiteral("en-US")};
    bool holdNext_ = false;
    bool holding_ = false;  // a probe is waiting
    QStringList log_;
    int mainThreadCalls_ = 0;
};
