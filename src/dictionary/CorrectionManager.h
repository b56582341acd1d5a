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
// only. The rules are read once, at creation; afterwards only their counters
// change, and each call that applied something saves them in one transaction.
// A store another program holds locked is never replaced: corrections are off
// (one log line) and opening is retried every kBusyRetryMs until it is free.
class CorrectionManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kBusyRetryMs = 10000;

    // Without a store: every text passes unchanged.
    explicit CorrectionManager(QObject* parent = nullptr);
    // Opens (or creates) the store at `storePath` and reads its rules.
    explicit CorrectionManager(const QString& storePath, Clock* clock = nullptr, QObject* parent = nullptr);
    ~CorrectionManager() override;
    // The store at CorrectionStore::standardPath().
    static CorrectionManager& shared();

    // Each active rule, newest first, replaces the first occurrence of `wrong`
    // (ignoring case, inside words too) by `right`, taken literally, working on
    // the result of the rules before it.
    QString applyCorrections(const QString& to);

    bool hasStore() const { return store_ != nullptr; }
    const QList<CorrectionRule>& cachedRules() const { return cachedRules_; }

private:
    QDateTime now() const;
    // Opens the store and reads its rules; false while another program holds it.
    bool openStore();
    void refreshCache();
    void saveContext();

    Clock* clock_ = nullptr;
    QString storePath_;
    std::uint64_t retryTimer_ = 0;
    bool reportedBusy_ = false;
    std::unique_ptr<CorrectionStore> store_;
    QList<CorrectionRule> cachedRules_;
    QSet<qint64> unsaved_;  // rules whose counters changed since the last successful save
};
