#pragma once
#include "recording/AudioRecorder.h"

#include <atomic>
#include <thread>

// Lets other threads reach the recorder only while it lives. enter() may nest;
// close() (the destructor) waits until nobody is inside.
struct AudioRecorder::Gate {
    explicit Gate(AudioRecorder* owner) : recorder(owner) {}

    template <class F>
    bool enter(F&& work) {
        inside.fetch_add(1);
        const bool open = alive.load();
        if (open) work();
        inside.fetch_sub(1);
        return open;
    }
    bool isAlive() const { return alive.load(); }
    void close() {
        alive.store(false);
        while (inside.load() > 0) std::this_thread::yield();
    }

    AudioRecorder* const recorder;
    std::atomic<bool> alive{true};
    std::atomic<int> inside{0};
};
