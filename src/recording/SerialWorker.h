#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QThread;

// A named thread that runs submitted work one item at a time, in submission order.
class SerialWorker {
public:
    explicit SerialWorker(const QString& name);
    ~SerialWorker();  // runs what is queued, then ends the thread
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void async(std::function<void()> work);
    // Blocks until everything submitted so far has run. Never call it from the worker.
    void drain();
    bool isCurrentThread() const;

private:
    QThread* thread_;
    QObject* receiver_;
};
