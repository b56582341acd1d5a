#pragma once
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A worker thread that runs queued work one item at a time, in the order it
// was queued. Destruction runs what is still queued, then joins the thread.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }
    void async(std::function<void()> work);
    // Runs what is queued, then ends the thread; later work is dropped. Idempotent.
    void shutdown();
    // Blocks until everything queued so far has run; returns at once on the queue's own thread.
    void drain();
    // Nothing queued and nothing running.
    bool isIdle() const;
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    QString label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
