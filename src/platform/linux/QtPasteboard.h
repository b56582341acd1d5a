#pragma once
#include "platform/Pasteboard.h"

#include <QDeadlineTimer>
#include <QObject>
#include <atomic>
#include <memory>

class X11SelectionReader;

// The CLIPBOARD through QClipboard. Main thread only, after QGuiApplication.
//
// Writes go through QClipboard with data of our own (every format of a snapshot,
// or the text, which X clients also read as UTF8_STRING). Reads of our own data
// stay in the process. Under X11, another owner's data is read on a connection of
// our own with one time budget (kReadBudgetMs) for all reads made before control
// returns to the event loop: Qt would wait 5 s for every request, so a hung owner
// could hold up a paste for many seconds. An owner that does not answer in time
// counts as an empty clipboard.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    static constexpr int kReadBudgetMs = 1000;

    explicit QtPasteboard(QObject* parent = nullptr);
    ~QtPasteboard() override;

    QStringList types() override;
    std::optional<QByteArray> data(const QString& type) override;
    std::optional<QString> string() override;
    void clearContents() override;
    bool setString(const QString& text) override;
    void setContents(const Snapshot& contents) override;
    qint64 changeCount() override { return changeCount_; }
    int ownDataRequests() override;

    // Selection targets that describe the transfer, not the data (TARGETS, TIMESTAMP, ...).
    static bool isProtocolTarget(const QString& target);

private:
    class OwnData;
    struct Shared {
        bool readingInProcess = false;  // main thread only
    };

    const OwnData* ownData() const;
    void install(OwnData* data);
    QDeadlineTimer readDeadline();
    void ownerDidNotAnswer();
    std::optional<QByteArray> foreignData(const QString& type);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<std::atomic<int>> requests_;  // of the data set last
    std::unique_ptr<X11SelectionReader> reader_;  // null off X11
    qint64 changeCount_ = 0;
    bool writing_ = false;
    bool readingBurst_ = false;
    bool ownerSilent_ = false;
    QStringList foreignTargets_;
    QDeadlineTimer burstDeadline_;
};
