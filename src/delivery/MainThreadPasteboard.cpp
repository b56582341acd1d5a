/*
 * Passes each clipboard call on to the wrapped pasteboard through run, which chooses the thread.
 * Results land in locals captured by reference, which works only because run does not return until
 * the call has finished.
 */
#include "delivery/MainThreadPasteboard.h"

#include <QCoreApplication>
#include <QThread>

MainThreadPasteboard::MainThreadPasteboard(Pasteboard& target) : target_(target), context_(new QObject) {
    // Without an application object the context stays on the constructing thread, and calls are
    // then handed to that thread.
    if (QCoreApplication* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
}

// The context may belong to another thread, so its deletion is left to that thread's event loop.
MainThreadPasteboard::~MainThreadPasteboard() { context_->deleteLater(); }

void MainThreadPasteboard::run(const std::function<void()>& call) {
    // Needed because a blocking queued call to the current thread would wait for itself forever.
    if (QThread::currentThread() == context_->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(context_, call, Qt::BlockingQueuedConnection);
}

QStringList MainThreadPasteboard::types() {
    QStringList result;
    run([&] { result = target_.types(); });
    return result;
}

std::optional<QByteArray> MainThreadPasteboard::data(const QString& type) {
    std::optional<QByteArray> result;
    run([&] { result = target_.data(type); });
    return result;
}

std::optional<QString> MainThreadPasteboard::string() {
    std::optional<QString> result;
    run([&] { result = target_.string(); });
    return result;
}

void MainThreadPasteboard::clearContents() {
    run([&] { target_.clearContents(); });
}

bool MainThreadPasteboard::setString(const QString& text) {
    bool result = false;
    run([&] { result = target_.setString(text); });
    return result;
}

void MainThreadPasteboard::setContents(const Snapshot& contents) {
    run([&] { target_.setContents(contents); });
}

qint64 MainThreadPasteboard::changeCount() {
    qint64 result = 0;
    run([&] { result = target_.changeCount(); });
    return result;
}

int MainThreadPasteboard::ownDataRequests() {
    int result = 0;
    run([&] { result = target_.ownDataRequests(); });
    return result;
}
