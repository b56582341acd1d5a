#pragma once
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "support/FakeScreenGeometry.h"
#include "support/Fakes.h"
#include "support/ManualClock.h"

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Captures log lines for the lifetime of the object. Workers log too, so the
// list is guarded: lines() hands out a copy that later lines do not touch.
class LogCapture {
public:
    LogCapture() {
        Log::setSink([this](const QString& line) { append(line); });
    }
    ~LogCapture() { Log::setSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        QMutexLocker locker(&mutex_);
        return lines_;
    }
    bool contains(const QString& text) const { return lines().contains(text); }
    bool anyStartsWith(const QString& prefix) const {
        for (const QString& l : lines())
            if (l.startsWith(prefix)) return true;
        return false;
    }
    void append(const QString& line) {
        QMutexLocker locker(&mutex_);
        lines_ << line;
    }
    void clear() {
        QMutexLocker locker(&mutex_);
        lines_.clear();
    }

private:
    mutable QMutex mutex_;
    QStringList lines_;
};

// A fresh platform per test: empty settings in a temporary folder, a manual
// clock and in-memory fakes, installed as the process-wide platform.
class TestEnvironment {
public:
    TestEnvironment()
        : defaults(std::make_unique<Defaults>(dir.path())) {
        Defaults::setShared(defaults.get());
        platform.clock = &clock;
        platform.defaults = defaults.get();
        platform.secrets = &secrets;
        platform.loginItems = &loginItems;
        platform.screenGeometry = &screenGeometry;
        previous_ = Platform::shared();
        Platform::install(platform);
    }
    ~TestEnvironment() {
        Platform::install(previous_);
        Defaults::setShared(nullptr);
    }
    // Simulates the next launch: a new Defaults on the same folder.
    void reopenDefaults() {
        defaults->synchronize();
        Defaults::setShared(nullptr);
        defaults = std::make_unique<Defaults>(dir.path());
        Defaults::setShared(defaults.get());
        platform.defaults = defaults.get();
        Platform::install(platform);
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<Defaults> defaults;
    FakeSecretStore secrets;
    FakeLoginItems loginItems;
    FakeScreenGeometry screenGeometry;
    Platform platform;

private:
    Platform previous_;
};
