#include "support/FakePermissions.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

bool FakePermissions::microphoneAvailable() {
    bool value;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        value = microphone_;
    }
    return answer(QStringLiteral("microphone"), value);
}

bool FakePermissions::speechRecognitionAvailable(const QString& locale) {
    bool value;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        value = speechLocales_.contains(locale);
    }
    return answer(QStringLiteral("speechRecognition ") + locale, value);
}

bool FakePermissions::accessibilityAvailable() {
    bool value;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        value = accessibility_;
    }
    return answer(QStringLiteral("accessibility"), value);
}

bool FakePermissions::answer(const QString& entry, bool value) {
    std::unique_lock<std::mutex> lock(mutex_);
    log_ << entry;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++mainThreadCalls_;
    if (holdNext_) {
        holdNext_ = false;
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }
    return value;
}

void FakePermissions::setMicrophone(bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    microphone_ = available;
}

void FakePermissions::setAccessibility(bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    accessibility_ = available;
}

void FakePermissions::setSpeechLocales(QStringList locales) {
    std::lock_guard<std::mutex> lock(mutex_);
    speechLocales_ = std::move(locales);
}

void FakePermissions::holdNextCall() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdNext_ = true;
}

bool FakePermissions::waitUntilHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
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

QStringList FakePermissions::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

int FakePermissions::mainThreadCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mainThreadCalls_;
}
