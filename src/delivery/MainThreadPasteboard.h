#pragma once
#include "platform/Pasteboard.h"

#include <QObject>
#include <functional>

// The clipboard for a worker: each call is handed to the main thread and the
// worker waits for its answer. Called on the main thread it runs directly.
// The main thread must never wait on a worker that uses this (it would deadlock).
class MainThreadPasteboard final : public Pasteboard {
public:
    // Construct on the main thread (or any thread: calls go to the application's thread).
    explicit MainThreadPasteboard(Pasteboard& target);
    ~MainThreadPasteboard() override;

    QStringList types() override;
    std::optional<QByteArray> data(const QString& type) override;
    std::optional<QString> string() override;
    void clearContents() override;
    bool setString(const QString& text) override;
    void setContents(const Snapshot& contents) override;
    qint64 changeCount() override;
    int ownDataRequests() override;

private:
    void run(const std::function<void()>& call);

    Pasteboard& target_;
    QObject* context_;  // lives on the main thread
};
