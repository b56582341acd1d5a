#pragma once
#include <atomic>
#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;

// A thread that runs a GLib main context of its own until stopped.
//
// A stop asked for at any moment ends it, also one asked for while `setUp` still
// runs: a GMainLoop would forget a quit that comes before it runs, and the join
// on exit would then wait forever (a start that only hands over a link and exits
// at once hit exactly that).
class GLibContextThread {
public:
    // On the thread, with the context as its thread default: `setUp` (given the
    // context), then the context's events until stopped, then `tearDown`.
    GLibContextThread(std::function<void(GMainContext*)> setUp, std::function<void()> tearDown);
    // Stops the thread and waits for it (after `setUp` has returned).
    ~GLibContextThread();
    GLibContextThread(const GLibContextThread&) = delete;
    GLibContextThread& operator=(const GLibContextThread&) = delete;

    GMainContext* context() const { return context_; }
    // Runs `task` on the thread, from any thread; one still pending when the
    // thread stops is dropped.
    void post(std::function<void()> task);
    // From any thread, any number of times; does not wait.
    void requestStop();
    // `tearDown` has returned.
    bool finished() const { return finished_.load(); }
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    GMainContext* context_;
    std::function<void(GMainContext*)> setUp_;
    std::function<void()> tearDown_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;  // last: starts once everything above is in place
};
