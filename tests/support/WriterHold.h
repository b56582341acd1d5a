#pragma once
#include "platform/Defaults.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds a store's writer before each file it would write, so a test can tell a
// caller that waits for the disk (it returns only once the hold gives up) from one
// that hands its change over and goes on.
class WriterHold {
public:
    explicit WriterHold(Defaults& d) : d_(d) {
        d_.setBeforeFileWriteForTesting([this](const QString&) {
            std::unique_lock lock(mutex_);
            if (!released_.wait_for(lock, std::chrono::seconds(5), [this] { return !held_; })) waitedOut_ = true;
        });
    }
    ~WriterHold() {
        release();
        d_.synchronize();
        d_.setBeforeFileWriteForTesting(nullptr);
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // True when a write was held until the hold gave up: its caller waited for it.
    bool callerWaited() {
        release();
        d_.synchronize();
        std::lock_guard lock(mutex_);
        return waitedOut_;
    }

private:
    Defaults& d_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = true;
    bool waitedOut_ = false;
};
