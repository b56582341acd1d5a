/*
 * Uses a Qt event loop as the work queue: each item is an event posted to an object living on the
 * worker thread.
 */
#include "recording/SerialWorker.h"

#include <QSemaphore>
#include <QThread>

SerialWorker::SerialWorker(const QString& name) : thread_(new QThread), receiver_(new QObject) {
    thread_->setObjectName(name);
    receiver_->moveToThread(thread_);
    thread_->start();
}

SerialWorker::~SerialWorker() {
    drain();
    QObject* receiver = receiver_;
    // The receiver is deleted on the thread it lives on, before that thread's loop quits. The
    // blocking call would deadlock if the destructor ran on the worker.
    QMetaObject::invokeMethod(receiver, [receiver] { delete receiver; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void SerialWorker::async(std::function<void()> work) {
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

void SerialWorker::drain() {
    if (isCurrentThread()) return;
    QSemaphore done;
    async([&done] { done.release(); });
    done.acquire();
}

bool SerialWorker::isCurrentThread() const { return QThread::currentThread() == thread_; }
