#pragma once
#include "dictionary/CorrectionRule.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Clock;
class CorrectionStore;
class SerialQueue;

// The stored correction rules, applied to the text of every reply. Called on the
// main thread; the store itself is used only on a queue of its own, so neither its
// opening (which creates and syncs the file) nor a save waits on the disk here.
// The rules are read once, when the store opens; afterwards only their counters
// change, and each call that applied something hands them to the queue to be saved
// in one transaction (a failed save keeps them for the next). What the queue found is
// taken in by the next call that needs the rules, which waits for an opening still
// under way.
// A store another program holds locked is never replaced: corrections are off
// (one log line) and opening is retried every kBusyRetryMs until it is free.
class CorrectionManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kBusyRetryMs = 10000;

    // Without a store: every text passes unchanged.
    explicit CorrectionManager(QObject* parent = nullptr);
    enum class Opening {
        now,
        // On the next turn of the event loop, or at the first call if that comes sooner:
        // the process's own store, so start-up does not wait on the disk for it.
        soon,
    };
    // Opens (or creates) the store at `storePath` and reads its rules.
    explicit CorrectionManager(const QString& storePath, Clock* clock = nullptr, QObject* parent = nullptr,
                               Opening opening = Opening::now);
    ~CorrectionManager() override;
    // The store at CorrectionStore::standardPath().
    static CorrectionManager& shared();

    // Each active rule, newest first, replaces the first occurrence of `wrong`
    // (ignoring case, inside words too) by `right`, taken literally, working on
    // the result of the rules before it.
    QString applyCorrections(const QString& to);

    bool hasStore() {
        awaitOpening();
        return hasStore_;
    }
    const QList<CorrectionRule>& cachedRules() {
        awaitOpening();
        return cachedRules_;
    }
    // Blocks until every save handed to the queue so far is done and its outcome
    // taken in: for the end of a process that must know, and for tests.
    void waitForSaves();

private:
    // What the queue found, taken in on the main thread.
    struct Outcome {
        enum class Kind { opened, busy, failedToOpen, saveFailed } kind;
        QList<CorrectionRule> rules;  // opened: the stored rules; saveFailed: those not saved
        QString error;
        int unreadable = 0;
    };
    QDateTime now() const;
    // The first opening, once; a busy store is retried every kBusyRetryMs.
    void open();
    // Asks the queue to open the store and read its rules.
    void requestOpening();
    // open(), then waits for the queue's answer if it has not come yet.
    void awaitOpening();
    void saveContext();
    void post(Outcome outcome);
    void takeOutcomes();
    void take(Outcome outcome);

    Clock* clock_ = nullptr;
    QString storePath_;
    std::uint64_t retryTimer_ = 0;
    bool reportedBusy_ = false;
    bool opened_ = false;
    bool opening_ = false;  // a request is on the queue, its answer not taken yet
    bool hasStore_ = false;
    QList<CorrectionRule> cachedRules_;
    QSet<qint64> unsaved_;  // rules whose counters changed since the last successful save
    std::mutex outcomesMutex_;
    std::vector<Outcome> outcomes_;
    std::unique_ptr<CorrectionStore> store_;  // on the queue only
    std::unique_ptr<SerialQueue> queue_;      // last: stopped first at destruction
};
