#pragma once
#include "dictionary/CorrectionRule.h"

#include <QList>
#include <QString>
#include <optional>

class Clock;
struct sqlite3;

// The SQLite file that holds the correction rules: table `correction_rules`
// (`wrong` UNIQUE), schema version in PRAGMA user_version, WAL journal with full
// syncs, parameterised statements only. Each save is one transaction, so a killed
// process leaves the last committed counters.
//
// A file that is not an SQLite database, fails its quick check or holds another
// schema is renamed aside (with its -wal and -shm files) as
// "<file>.unreadable-<time>" and logged, never deleted or overwritten; a fresh
// store starts in its place. A file another program holds locked, or one that
// cannot be opened for another reason, is left as it is and open() fails
// (isBusy() tells the first case, to be retried). The file, its journals and its
// folder are private to the user. Main thread only.
class CorrectionStore {
public:
    static constexpr int kSchemaVersion = 1;
    // How long a statement waits for another connection's lock: briefly while
    // opening (a held store is retried later), longer once open.
    static constexpr int kOpenBusyTimeoutMs = 100;
    static constexpr int kBusyTimeoutMs = 2000;

    explicit CorrectionStore(QString path, Clock* clock = nullptr);
    ~CorrectionStore();
    CorrectionStore(const CorrectionStore&) = delete;
    CorrectionStore& operator=(const CorrectionStore&) = delete;

    // $XDG_DATA_HOME/Wispertail/corrections.sqlite
    static QString standardPath();

    // Opens, or creates, the store; false with the reason when no store could be had.
    bool open(QString* error);
    bool isOpen() const { return db_ != nullptr; }
    // The last open() failed because another connection holds the file locked.
    bool isBusy() const { return busy_; }
    // Where an unreadable file went during open(), if one did.
    const std::optional<QString>& movedAside() const { return movedAside_; }

    // Every rule, newest first; rows whose values do not read are left out and counted.
    std::optional<QList<CorrectionRule>> fetchAll(QString* error, int* unreadableRows = nullptr);
    // The counters (usage count, last use) of these rules, in one transaction.
    bool saveCounters(const QList<CorrectionRule>& rules, QString* error);

private:
    enum class Attempt { ok, unreadable, busy, failed };
    Attempt attemptOpen(QString* error);
    bool moveAside(QString* error);
    void close();

    QString path_;
    Clock* clock_;
    sqlite3* db_ = nullptr;
    std::optional<QString> movedAside_;
    bool busy_ = false;
};
