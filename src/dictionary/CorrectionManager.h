#pragma once
#include "dictionary/CorrectionRule.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>

class Clock;
class CorrectionStore;

// The stored correction rules, applied to the text of every reply. Main thread
// only. The rules are read once, when the store opens; afterwards only their counters
// change, and each call that applied something saves them in one transaction.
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
        open();
        return store_ != nullptr;
    }
    const QList<CorrectionRule>& cachedRules() {
        open();
        return cachedRules_;
    }

private:
    QDateTime now() const;
    // The first opening, once; a busy store is retried every kBusyRetryMs.
    void open();
    // Opens the store and reads its rules; false while another program holds it.
    bool openStore();
    void refreshCache();
    void saveContext();

    Clock* clock_ = nullptr;
    QString storePath_;
    std::uint64_t retryTimer_ = 0;
    bool reportedBusy_ = false;
    bool opened_ = false;
    std::unique_ptr<CorrectionStore> store_;
    QList<CorrectionRule> cachedRules_;
    QSet<qint64> unsaved_;  // rules whose counters changed since the last successful save
};
