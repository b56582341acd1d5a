/*
 * Runs closures in order on one thread, with a mutex guarding the deque and both flags. Callers
 * append under the lock and wake the worker, which takes one item at a time and runs it unlocked.
 * Shutdown sets a flag that ends the loop only once the deque is empty.
 */
#include "recording/SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(QString label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() { shutdown(); }

void SerialQueue::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // A thread cannot join itself, so a shutdown from inside a work item only sets the flag.
    if (thread_.joinable() && !isCurrent()) thread_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        // Work running during the shutdown may still queue more, and the loop runs that too.
        if (stopping_ && !isCurrent()) return;
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::drain() {
    if (isCurrent()) return;
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // shutdown runs what is queued itself
        // The closure refers to this function's locals, so the wait below must not end before it
        // has run. Notifying under the lock keeps them alive through the call.
        work_.push_back([&] {
            std::lock_guard doneLock(doneMutex);
            done = true;
            doneWake.notify_one();
        });
    }
    wake_.notify_one();
    std::unique_lock doneLock(doneMutex);
    doneWake.wait(doneLock, [&] { return done; });
}

bool SerialQueue::isIdle() const {
    std::lock_guard lock(mutex_);
    return work_.empty() && !running_;
}

void SerialQueue::run() {
    // Thread names are limited to 15 bytes; keep the end of the label.
    const QByteArray name = label_.right(15).toUtf8();
    pthread_setname_np(pthread_self(), name.constData());
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            running_ = false;
            wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            if (work_.empty()) return;
            next = std::move(work_.front());
            work_.pop_front();
            // Set under the same lock as the removal, so isIdle cannot miss an item between the
            // two.
            running_ = true;
        }
        // Runs without the lock, so the item can call async itself.
        next();
    }
}
