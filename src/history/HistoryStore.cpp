/*
 * Keeps the history records in an SQLite file, one JSON text per row under an integer position;
 * rows are read from the highest position down. open comes first: it tries the file, moves an
 * unreadable one aside, carries over rows that can still be read, and opens a file of a newer
 * version for reading only. Records change through moveIn for a whole list and apply for single
 * writes, both in one transaction. A second table, record_index, is made on demand by ensureIndex
 * and serves counting, search and paging. Writes can also be kept in a JSON file beside the store
 * through writeUnsaved and readUnsaved.
 */
#include "history/HistoryStore.h"

#include "platform/CheckedNumber.h"
#include "platform/Clock.h"
#include "platform/PrivateFiles.h"
#include "platform/SqliteStatement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Run on a file without tables, in the transaction that also sets user_version. position is
// SQLite's own row id here, so reading in position order needs no further index. moved_values
// remembers by digest which lists moveIn has taken in. record_index is not listed because
// ensureIndex creates it and attemptOpen does not ask for it.
const char* const kCreateSchema[] = {
    "CREATE TABLE records (position INTEGER PRIMARY KEY, json TEXT NOT NULL)",
    "CREATE TABLE moved_values (digest TEXT PRIMARY KEY)",
};

using sqlite_support::exec;
using sqlite_support::messageOf;
using sqlite_support::Statement;

// The text is fetched before the length, so that the length is that of the UTF-8 form. The bytes
// are copied, since SQLite's pointer lasts only until the statement is stepped, reset or
// finalized. A NULL column gives an empty array.
QByteArray columnBytes(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? QByteArray(text, sqlite3_column_bytes(s, column)) : QByteArray();
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as digest.toHex() may be
// passed. An empty array is bound as text and not as NULL, because constData() does not return a
// null pointer; the NOT NULL columns accept it.
void bindBytes(sqlite3_stmt* s, int index, const QByteArray& bytes) {
    sqlite3_bind_text(s, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start, so what is read inside, such as the top
    // position in moveIn, cannot be changed by another connection before the commit. A busy file
    // can make the start fail, hence callers must ask isOpen.
    explicit Transaction(sqlite3* db, QString* error) : db_(db) { open_ = exec(db, "BEGIN IMMEDIATE", error); }
    // Declare the transaction before the statements that work in it: they are then destroyed first
    // and are finished when the rollback runs.
    ~Transaction() {
        if (open_) exec(db_, "ROLLBACK", nullptr);
    }
    bool isOpen() const { return open_; }
    // A failed COMMIT leaves open_ set, so the destructor still rolls back.
    bool commit(QString* error) {
        if (!exec(db_, "COMMIT", error)) return false;
        open_ = false;
        return true;
    }

private:
    sqlite3* db_;
    bool open_ = false;
};

// An empty table gives 0, so the first row added above it gets position 1. nullopt is kept for a
// failed read and must not be taken for 0.
std::optional<qint64> topPosition(sqlite3* db, QString* error) {
    Statement s(db, "SELECT coalesce(max(position), 0) FROM records");
    if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) {
        if (error) *error = messageOf(db);
        return std::nullopt;
    }
    return sqlite3_column_int64(s.get(), 0);
}

// SQLite gives the journals the file's mode when it makes them: those made while the
// file could not be written cannot be written either, and keep a file made writable
// again read-only. Ours follow the file.
void journalsFollowTheFile(const QString& path) {
    // Does nothing unless the file exists, belongs to this user and is writable by its owner. A
    // journal is changed only if it is a regular file of the same user without the owner's write
    // bit; lstat keeps a symbolic link from being followed.
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || file.st_uid != ::geteuid() ||
        (file.st_mode & S_IWUSR) == 0)
        return;
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray side = QFile::encodeName(path + QLatin1String(suffix));
        struct stat info {};
        // A journal with mode 0444 becomes 0600: the owner's read and write bits are added, and
        // the mask 0700 drops those of group and others.
        if (::lstat(side.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & S_IWUSR) == 0)
            ::chmod(side.constData(), (info.st_mode | S_IRUSR | S_IWUSR) & 0700);
    }
}

// The rows a damaged file still gives, in position order. Past a page that does not
// read, the scan looks for the next position that reads again (in doubling steps,
// then back to the first one) and goes on from there.
qint64 copyReadableRows(sqlite3* from, sqlite3* to) {
    // The three statements serve the whole run: scan copies, probe asks whether reading can go on
    // behind a position, insert writes to the copy. They are reset before their parameters are
    // bound again, because SQLite refuses to bind on a statement that is still running.
    Statement scan(from, "SELECT position, json FROM records WHERE position > ?1 ORDER BY position");
    Statement probe(from, "SELECT position FROM records WHERE position > ?1 ORDER BY position LIMIT 1");
    Statement insert(to, "INSERT OR IGNORE INTO records (position, json) VALUES (?1, ?2)");
    if (!scan.ok() || !probe.ok() || !insert.ok()) return 0;
    // True if the next row behind the position can be read, or if there cleanly is none. The end
    // counts as readable so that a search past the last good row can finish; the scan started from
    // there then reports SQLITE_DONE.
    const auto reads = [&](qint64 after) {
        sqlite3_reset(probe.get());
        sqlite3_bind_int64(probe.get(), 1, after);
        const int rc = sqlite3_step(probe.get());
        return rc == SQLITE_DONE || (rc == SQLITE_ROW && sqlite3_column_int64(probe.get(), 0) > after);
    };
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // Shared by both search loops and by all gaps of the file, so it bounds the whole run and not
    // a single gap.
    int probes = 100'000;  // a file broken everywhere ends the search too
    qint64 copied = 0;
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        sqlite3_reset(scan.get());
        sqlite3_bind_int64(scan.get(), 1, after);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
            // A broken tree can lead back: only rows further on count.
            const qint64 position = sqlite3_column_int64(scan.get(), 0);
            if (position <= after) {
                // Handled like a read error: the search below then steps past the loop in the tree
                // instead of copying the same rows again.
                rc = SQLITE_CORRUPT;
                break;
            }
            after = position;
            const QByteArray json = columnBytes(scan.get(), 1);
            sqlite3_reset(insert.get());
            sqlite3_bind_int64(insert.get(), 1, position);
            bindBytes(insert.get(), 2, json);
            // If the copy cannot take a row, the rows before it still stand, and setAside goes on
            // to commit them.
            if (sqlite3_step(insert.get()) != SQLITE_DONE) return copied;
            // Kept whatever it holds, but a row cut short by the damage is no record to count.
            if (!HistoryStore::valueOf(json).isUndefined()) ++copied;
        }
        if (rc == SQLITE_DONE) return copied;
        // Suppose the last row read is 100 and reads(n) is true from n = 105 on. The steps 1, 2
        // and 4 try 101 and 103, which fail, and 107, which reads. Halving between 103 and 107
        // then tries 105, which reads, and 104, which fails, so the scan goes on behind 105.
        qint64 broken = after;
        qint64 step = 1;
        std::optional<qint64> good;
        while (!good && probes-- > 0 && step <= kMax - broken) {
            if (reads(broken + step)) good = broken + step;
            else broken += step;
            step = step > kMax / 2 ? kMax : step * 2;
        }
        if (!good) return copied;
        // Narrows the gap until good is right behind a place that failed. If the probes run out
        // first, good is still a place that reads, though readable rows before it may be skipped.
        while (*good - broken > 1 && probes-- > 0) {
            const qint64 middle = broken + (*good - broken) / 2;
            if (reads(middle)) good = middle;
            else broken = middle;
        }
        // good lies at least one past the position where the scan stopped, so each round gets
        // further.
        after = *good;
    }
}

// The first clash gives the ending -2, the next -3. The -wal name is tested too, because moveAside
// puts the journal beside the file under the same name.
QString aSideName(const QString& base) {
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + "-wal"); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return name;
}
}  // namespace

// Opens nothing yet. Without a clock, moveAside takes the system's time for its file names.
HistoryStore::HistoryStore(QString path, Clock* clock) : path_(std::move(path)), clock_(clock) {}

HistoryStore::~HistoryStore() { close(); }

// indexReady_ belongs to the connection, as the next file may have no record_index. newerVersion_
// is left as it is: open closes the connection between finding a newer version and opening it for
// reading, and the mark has to survive that.
void HistoryStore::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    indexReady_ = false;
}

// Tries the file as it is, checks it, and sets it aside at most once before trying again.
// movedAside_, recovered_ and newerVersion_ describe the latest call, so they are cleared first.
// When this returns false, no connection is left open.
bool HistoryStore::open(QString* error) {
    close();
    movedAside_.reset();
    recovered_ = 0;
    newerVersion_.reset();
    QString folderError;
    if (!PrivateFiles::makeFolder(QFileInfo(path_).absolutePath(), &folderError)) {
        if (error) *error = folderError;
        return false;
    }
    QString why;
    Attempt attempt = attemptOpen(&why);
    // attemptOpen reads little more than the header and the table names, so the pages are checked
    // separately. The finding goes into why, which is also reported if the move aside fails.
    if (attempt == Attempt::ok && !isIntact(&why)) attempt = Attempt::unreadable;
    // Only a file that is certainly not this store goes aside; one that cannot be
    // opened for another reason stays as it is.
    if (attempt == Attempt::unreadable) {
        close();
        QString moveError;
        if (!setAside(&moveError)) {
            if (error) *error = why + QStringLiteral("; ") + moveError;
            return false;
        }
        // path_ now holds the recovered copy, or nothing, in which case this attempt starts an
        // empty store.
        attempt = attemptOpen(&why);
    }
    // The writable connection is given up first. newerVersion_ stays set, and moveIn and apply
    // refuse to write because of it.
    if (attempt == Attempt::newer) {
        close();
        return openReadOnly(error);
    }
    if (attempt != Attempt::ok) {
        close();
        if (error) *error = why;
        return false;
    }
    return true;
}

// Opens the file again without the integrity check and without setting anything aside; movedAside_
// and recovered_ keep telling about the last open. A file that a newer version has written
// meanwhile is refused here and not opened for reading.
bool HistoryStore::reopen(QString* error) {
    close();
    newerVersion_.reset();
    QString why;
    const Attempt attempt = attemptOpen(&why);
    if (attempt == Attempt::ok) return true;
    close();
    if (error) *error = attempt == Attempt::newer ? QStringLiteral("the file was written by a newer version") : why;
    return false;
}

// Returns false only when SQLite itself reports damage. error must not be null, since it is
// written without a test.
bool HistoryStore::isIntact(QString* error) {
    // A broken page anywhere shows here, before the rows are read. A file that cannot
    // be checked now (another program holds it) is not taken for damaged.
    Statement s(db_, "PRAGMA quick_check(1)");
    // If the statement could not even be prepared, the connection's error code takes the place of
    // the step result.
    const int rc = s.ok() ? sqlite3_step(s.get()) : sqlite3_errcode(db_);
    if (rc == SQLITE_ROW) {
        const QByteArray verdict = columnBytes(s.get(), 0);
        if (verdict == "ok") return true;
        *error = QString::fromUtf8(verdict);
        return false;
    }
    // Extended result codes are switched on, and the plain code is their low byte:
    // SQLITE_CORRUPT_VTAB is 267, that is 256 + 11, and 267 & 0xff gives 11, SQLITE_CORRUPT.
    const int code = sqlite3_errcode(db_) & 0xff;
    if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) return true;
    *error = messageOf(db_);
    return false;
}

// Sets neither the journal mode nor the schema, so the file stays as the newer version left it. A
// failed open can still leave a handle, which carries the message; it is read before close
// releases it.
bool HistoryStore::openReadOnly(QString* error) {
    if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (error) *error = messageOf(db_);
        close();
        newerVersion_.reset();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    return true;
}

std::optional<qint64> HistoryStore::topPosition(QString* error) {
    if (!db_) {
        if (error) *error = QStringLiteral("the store is not open");
        return std::nullopt;
    }
    // The leading :: is needed: inside the class the plain name finds this method and not the
    // function above.
    return ::topPosition(db_, error);
}

// Sorts the file into ok, newer, unreadable (open sets it aside) or failed (it stays in place).
// The version and the tables are judged before the first statement that writes, because the
// journal mode is stored in the file and setting it would alter a file that is not ours to change.
// error must not be null.
HistoryStore::Attempt HistoryStore::attemptOpen(QString* error) {
    // Comes before the open, so that SQLite finds the journals writable when it first uses them.
    journalsFollowTheFile(path_);
    if (!sqlite_support::openPrivate(path_, &db_, error)) return Attempt::failed;
    // Set before the first statement, so that even the read of the header waits for a file that is
    // busy.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    // A code for damage overrides the result the caller proposes. The connection's last error is
    // read, so this has to be called before another statement runs on it.
    const auto failure = [this](Attempt otherwise) {
        const int code = sqlite3_errcode(db_) & 0xff;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) return Attempt::unreadable;
        return otherwise;
    };

    // The first read of the header tells a database from anything else.
    int version = -1;
    {
        Statement s(db_, "PRAGMA user_version");
        if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) {
            *error = messageOf(db_);
            return failure(Attempt::failed);
        }
        version = sqlite3_column_int(s.get(), 0);
    }
    // 0 is what SQLite reports for a new file. It is accepted only if the schema is empty: our
    // tables and their version are committed together below, so version 0 with tables belongs to
    // something else.
    if (version == 0) {
        Statement s(db_, "SELECT count(*) FROM sqlite_master");
        if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) {
            *error = messageOf(db_);
            return failure(Attempt::unreadable);
        }
        if (sqlite3_column_int(s.get(), 0) != 0) {
            *error = QStringLiteral("the file holds tables of another schema");
            return Attempt::unreadable;
        }
    } else if (version > kSchemaVersion) {
        // Written by a newer version: its file, to be read as it is.
        *error = QStringLiteral("schema version %1 of a newer version").arg(version);
        newerVersion_ = version;
        return Attempt::newer;
    } else if (version != kSchemaVersion) {
        *error = QStringLiteral("schema version %1, not %2").arg(version).arg(kSchemaVersion);
        // A lower version number other than 0 ends here as well; nothing is converted.
        return Attempt::unreadable;
    } else {
        for (const char* table : {"records", "moved_values"}) {
            Statement s(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
            if (!s.ok()) {
                *error = messageOf(db_);
                return failure(Attempt::failed);
            }
            // SQLITE_STATIC is enough, because the names are literals and outlive the statement.
            sqlite3_bind_text(s.get(), 1, table, -1, SQLITE_STATIC);
            if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_int(s.get(), 0) != 1) {
                *error = QStringLiteral("the table %1 is missing").arg(QLatin1String(table));
                return failure(Attempt::unreadable);
            }
        }
    }

    {
        Statement s(db_, "PRAGMA journal_mode=WAL");
        if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) {
            *error = messageOf(db_);
            return failure(Attempt::failed);
        }
    }
    // In WAL mode FULL syncs the journal at each commit, so a committed write outlasts a power
    // cut; NORMAL would leave the latest commits to a later sync.
    if (!exec(db_, "PRAGMA synchronous=FULL", error)) return failure(Attempt::failed);
    // A large transaction (the move of a long list) leaves no journal of its size behind.
    if (!exec(db_, "PRAGMA journal_size_limit=4194304", error)) return failure(Attempt::failed);

    // The tables and the version number take effect together. A crash before the commit leaves
    // version 0 and no tables, which the next attempt takes for a new file.
    if (version == 0) {
        Transaction t(db_, error);
        if (!t.isOpen()) return failure(Attempt::failed);
        for (const char* sql : kCreateSchema)
            if (!exec(db_, sql, error)) return failure(Attempt::failed);
        if (!exec(db_, QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion).toLatin1().constData(), error) ||
            !t.commit(error))
            return failure(Attempt::failed);
    }
    return Attempt::ok;
}

// Copies what can be read into a file ending in .recovering, moves the damaged file aside and
// gives the copy its name. During the copying the damaged file keeps its place, so an interruption
// there loses nothing. A copy that fails is no error: the result is still true, recovered_ stays 0
// and the next attemptOpen starts empty. false means that the move itself failed.
bool HistoryStore::setAside(QString* error) {
    // The copy is made whole beside the file before the file goes.
    const QString fresh = path_ + QStringLiteral(".recovering");
    const auto removeFresh = [&fresh] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(fresh + QLatin1String(suffix));
    };
    // An interrupted run may have left files under this name, and attemptOpen would take them for
    // an existing store.
    removeFresh();
    qint64 copied = 0;
    bool made = false;
    // Reading a WAL file makes its journals; those it did not have before go again.
    QStringList madeByReading;
    // Noted before the file is opened: afterwards, new journals could not be told from those that
    // were there.
    for (const char* suffix : {"-wal", "-shm"})
        if (!QFileInfo::exists(path_ + QLatin1String(suffix))) madeByReading << path_ + QLatin1String(suffix);
    {
        // The block ends both connections before the files are renamed or removed.
        sqlite3* from = nullptr;
        const bool opened = sqlite3_open_v2(QFile::encodeName(path_).constData(), &from, SQLITE_OPEN_READONLY,
                                            nullptr) == SQLITE_OK;
        // The copy is a HistoryStore itself, so attemptOpen gives it the same schema and version
        // as a regular file.
        HistoryStore copy(fresh);
        QString ignored;
        if (opened && copy.attemptOpen(&ignored) == Attempt::ok) {
            sqlite3_busy_timeout(from, kBusyTimeoutMs);
            // Reads a file shorter than its header says, up to where it ends.
            exec(from, "PRAGMA writable_schema=ON", nullptr);
            Transaction t(copy.db_, nullptr);
            if (t.isOpen()) {
                copied = copyReadableRows(from, copy.db_);
                // The digests go along so that hasMoved still knows the lists taken in earlier;
                // without them their rows could be moved in again. A read error ends the loop, and
                // the digests copied until then stay.
                Statement digests(from, "SELECT digest FROM moved_values");
                Statement insert(copy.db_, "INSERT OR IGNORE INTO moved_values (digest) VALUES (?1)");
                while (digests.ok() && insert.ok() && sqlite3_step(digests.get()) == SQLITE_ROW) {
                    sqlite3_reset(insert.get());
                    bindBytes(insert.get(), 1, columnBytes(digests.get(), 0));
                    sqlite3_step(insert.get());
                }
                // The checkpoint brings the rows from the journal into the main file, which is
                // renamed below. If either step fails, the copy does not count as made and is
                // removed.
                made = t.commit(nullptr) && exec(copy.db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr);
            }
        }
        // Called after a failed open too, which can leave a handle behind; SQLite accepts a null
        // one.
        sqlite3_close_v2(from);
    }
    for (const QString& side : std::as_const(madeByReading)) QFile::remove(side);
    if (!made) {
        removeFresh();
        copied = 0;
    }
    // The copy can take the name path_ only once this has freed it. If it fails, the copy is
    // thrown away and open reports the failure.
    if (!moveAside(error)) {
        removeFresh();
        return false;
    }
    if (made) {
        // The -shm file is only an index of the journal, which SQLite builds again, so it is not
        // carried over. A -wal that remains can hold rows and is renamed with the file; recovered_
        // is set once both are in place.
        QFile::remove(fresh + QStringLiteral("-shm"));
        if (QFile::rename(fresh, path_) &&
            (!QFileInfo::exists(fresh + "-wal") || QFile::rename(fresh + "-wal", path_ + "-wal")))
            recovered_ = copied;
        else removeFresh();
    }
    return true;
}

// The new name carries the UTC time to the second, and aSideName numbers a clash within that
// second. The journals get the same name plus their own ending, so SQLite still finds them beside
// the moved file. movedAside_ is set only after the last of them has moved. error must not be
// null.
bool HistoryStore::moveAside(QString* error) {
    const QDateTime now = clock_ ? clock_->now() : QDateTime::currentDateTimeUtc();
    const QString target = aSideName(path_ + QStringLiteral(".unreadable-") + now.toUTC().toString("yyyyMMdd-HHmmss"));
    if (!QFile::rename(path_, target)) {
        *error = QStringLiteral("cannot move ") + path_ + QStringLiteral(" aside");
        return false;
    }
    // The journals belong to the old content: a fresh store must not replay them.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = path_ + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix))) {
            *error = QStringLiteral("cannot move ") + side + QStringLiteral(" aside");
            return false;
        }
    }
    movedAside_ = target;
    return true;
}

// Wraps the callback in one that keeps asking for more, so the order from the highest position
// down is that of forEachRowWhile.
bool HistoryStore::forEachRow(const std::function<void(qint64, const QByteArray&)>& row, QString* error) {
    return forEachRowWhile(
        [&row](qint64 position, const QByteArray& json) {
            row(position, json);
            return true;
        },
        error);
}

// nullopt means that the question could not be answered. A caller must not read it as no, or it
// might move a list in again.
std::optional<bool> HistoryStore::hasMoved(const QByteArray& digest, QString* error) {
    if (!db_) {
        if (error) *error = QStringLiteral("the store is not open");
        return std::nullopt;
    }
    Statement s(db_, "SELECT count(*) FROM moved_values WHERE digest = ?1");
    if (!s.ok()) {
        if (error) *error = messageOf(db_);
        return std::nullopt;
    }
    // Digests are stored as hex text, so this has to convert them exactly as moveIn does.
    bindBytes(s.get(), 1, digest.toHex());
    if (sqlite3_step(s.get()) != SQLITE_ROW) {
        if (error) *error = messageOf(db_);
        return std::nullopt;
    }
    return sqlite3_column_int(s.get(), 0) > 0;
}

// Puts a whole list above the existing rows and keeps its order. Rows and digest are committed
// together, so after a crash hasMoved is true exactly if the rows are there. It does not ask
// hasMoved itself, and it does not write record_index: entries for the new rows have to be added
// separately, as writeIndex does.
bool HistoryStore::moveIn(const QList<QByteArray>& rows, const QByteArray& digest,
                          const std::function<QByteArray(const QByteArray&)>& sameAs, QString* error) {
    if (!db_ || newerVersion_) {
        if (error)
            *error = db_ ? QStringLiteral("the file was written by a newer version")
                         : QStringLiteral("the store is not open");
        return false;
    }
    Transaction t(db_, error);
    if (!t.isOpen()) return false;
    // Read inside the transaction, so no other connection can take the positions above it before
    // the commit.
    const std::optional<qint64> top = ::topPosition(db_, error);
    if (!top) return false;
    // Only a value an older version wrote beside this store meets rows already here;
    // what it shares with them is there once.
    QSet<QByteArray> present;
    // Rows are compared by what sameAs makes of them, so two texts that differ can still count as
    // the same record. On an empty store the scan is skipped and sameAs is not called at all.
    if (*top > 0 && !forEachRow([&](qint64, const QByteArray& json) { present.insert(sameAs(json)); }, error))
        return false;
    QList<QByteArray> added;
    // The comparison is with stored rows only: equal rows within the incoming list are both kept.
    for (const QByteArray& row : rows)
        if (present.isEmpty() || !present.contains(sameAs(row))) added << row;
    {
        Statement s(db_, "INSERT INTO records (position, json) VALUES (?1, ?2)");
        if (!s.ok()) {
            if (error) *error = messageOf(db_);
            return false;
        }
        // Reading goes from high to low, so the first row of the list needs the highest position.
        // With a top of 5 and three rows to add they get 8, 7 and 6, and forEachRow then returns
        // them in list order, ahead of row 5.
        qint64 position = *top + added.size();
        for (const QByteArray& row : std::as_const(added)) {
            sqlite3_reset(s.get());
            sqlite3_bind_int64(s.get(), 1, position--);
            bindBytes(s.get(), 2, row);
            if (sqlite3_step(s.get()) != SQLITE_DONE) {
                if (error) *error = messageOf(db_);
                return false;
            }
        }
    }
    // The digest is recorded even if no row had to be added. One that is already there is ignored
    // and does not fail the move.
    Statement s(db_, "INSERT OR IGNORE INTO moved_values (digest) VALUES (?1)");
    if (!s.ok()) {
        if (error) *error = messageOf(db_);
        return false;
    }
    bindBytes(s.get(), 1, digest.toHex());
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        if (error) *error = messageOf(db_);
        return false;
    }
    // The rows are stored from here on, so the result of the checkpoint below is not looked at: it
    // affects the size of the journal and not the records.
    if (!t.commit(error)) return false;
    // The whole list went through the journal: into the file with it now, and the
    // journal cut back, rather than at some later dictation.
    exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr);
    return true;
}

// Carries out the writes in order within one transaction; at the first failure the return rolls
// all of them back. Later writes act on the result of earlier ones: a put at 7 followed by a clear
// of 5 to 9 leaves nothing at 7. An empty list succeeds on a file of a newer version too, but not
// on a closed store.
bool HistoryStore::apply(const std::vector<Write>& writes, QString* error) {
    if (!db_) {
        if (error) *error = QStringLiteral("the store is not open");
        return false;
    }
    if (writes.empty()) return true;
    if (newerVersion_) {
        if (error) *error = QStringLiteral("the file was written by a newer version");
        return false;
    }
    // Has to come before the transaction: a table created inside would vanish with a rollback
    // while indexReady_ stayed true. The index statements below cannot be prepared without the
    // table either.
    if (!ensureIndex(error)) return false;
    Transaction t(db_, error);
    if (!t.isOpen()) return false;
    Statement put(db_, "INSERT OR REPLACE INTO records (position, json) VALUES (?1, ?2)");
    Statement remove(db_, "DELETE FROM records WHERE position = ?1");
    Statement clear(db_, "DELETE FROM records WHERE position BETWEEN ?1 AND ?2");
    Statement index(db_, "INSERT OR REPLACE INTO record_index (position, digest, text, date) VALUES (?1, ?2, ?3, ?4)");
    Statement unindex(db_, "DELETE FROM record_index WHERE position = ?1");
    Statement clearIndex(db_, "DELETE FROM record_index WHERE position BETWEEN ?1 AND ?2");
    if (!put.ok() || !remove.ok() || !clear.ok() || !index.ok() || !unindex.ok() || !clearIndex.ok()) {
        if (error) *error = messageOf(db_);
        return false;
    }
    const auto step = [&](sqlite3_stmt* s) {
        if (sqlite3_step(s) == SQLITE_DONE) return true;
        if (error) *error = messageOf(db_);
        return false;
    };
    for (const Write& w : writes) {
        switch (w.kind) {
        case Write::Kind::put:
            sqlite3_reset(put.get());
            sqlite3_bind_int64(put.get(), 1, w.position);
            bindBytes(put.get(), 2, w.json);
            if (!step(put.get())) return false;
            // With an index entry both rows are replaced and the put is done. Without one the case
            // falls through to the deletion of the index row, so that an old entry does not go on
            // describing the replaced text.
            if (w.index) {
                sqlite3_reset(index.get());
                sqlite3_bind_int64(index.get(), 1, w.position);
                sqlite3_bind_int64(index.get(), 2, w.index->digest);
                bindBytes(index.get(), 3, w.index->text);
                bindBytes(index.get(), 4, w.index->date);
                if (!step(index.get())) return false;
                break;
            }
            [[fallthrough]];
        case Write::Kind::remove:
            // A put that fell through skips this, since the record it has just written must stay.
            if (w.kind == Write::Kind::remove) {
                sqlite3_reset(remove.get());
                sqlite3_bind_int64(remove.get(), 1, w.position);
                if (!step(remove.get())) return false;
            }
            sqlite3_reset(unindex.get());
            sqlite3_bind_int64(unindex.get(), 1, w.position);
            if (!step(unindex.get())) return false;
            break;
        case Write::Kind::clear:
            // Both ends belong to the range. If last is below position, BETWEEN matches nothing
            // and nothing is deleted.
            for (sqlite3_stmt* s : {clear.get(), clearIndex.get()}) {
                sqlite3_reset(s);
                sqlite3_bind_int64(s, 1, w.position);
                sqlite3_bind_int64(s, 2, w.last);
                if (!step(s)) return false;
            }
            break;
        }
    }
    for (const Statement* s : {&put, &remove, &clear, &index, &unindex, &clearIndex}) sqlite3_reset(s->get());
    return t.commit(error);
}

// The table is no part of the schema version, so a file without it opens normally. A new table is
// empty even if records has rows; filling it is up to the caller. The flag saves the statement on
// later calls and is cleared by close.
bool HistoryStore::ensureIndex(QString* error) {
    if (!db_) {
        if (error) *error = QStringLiteral("the store is not open");
        return false;
    }
    if (indexReady_) return true;
    indexReady_ = exec(db_,
                       "CREATE TABLE IF NOT EXISTS record_index (position INTEGER PRIMARY KEY, digest INTEGER NOT "
                       "NULL, text TEXT NOT NULL, date TEXT NOT NULL)",
                       error);
    return indexReady_;
}

// Needs an open store whose ensureIndex has succeeded; without the table the statement cannot be
// prepared. The hash is not cleared first, and after a failure it may already hold some of the
// entries.
bool HistoryStore::readIndexDigests(QHash<qint64, qint64>& digests, QString* error) {
    Statement s(db_, "SELECT position, digest FROM record_index");
    if (!s.ok()) {
        if (error) *error = messageOf(db_);
        return false;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        digests.insert(sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1));
    if (rc != SQLITE_DONE) {
        if (error) *error = messageOf(db_);
        return false;
    }
    return true;
}

// Changes the index only and leaves the records alone; ensureIndex must have run. Puts come before
// removes, so a position in both lists ends up without an entry. A failure undoes the whole batch.
bool HistoryStore::writeIndex(const std::vector<std::pair<qint64, IndexEntry>>& puts,
                              const std::vector<qint64>& removes, QString* error) {
    if (!db_) {
        if (error) *error = QStringLiteral("the store is not open");
        return false;
    }
    if (puts.empty() && removes.empty()) return true;
    Transaction t(db_, error);
    if (!t.isOpen()) return false;
    Statement put(db_, "INSERT OR REPLACE INTO record_index (position, digest, text, date) VALUES (?1, ?2, ?3, ?4)");
    Statement remove(db_, "DELETE FROM record_index WHERE position = ?1");
    if (!put.ok() || !remove.ok()) {
        if (error) *error = messageOf(db_);
        return false;
    }
    for (const auto& [position, entry] : puts) {
        sqlite3_reset(put.get());
        sqlite3_bind_int64(put.get(), 1, position);
        sqlite3_bind_int64(put.get(), 2, entry.digest);
        bindBytes(put.get(), 3, entry.text);
        bindBytes(put.get(), 4, entry.date);
        if (sqlite3_step(put.get()) != SQLITE_DONE) {
            if (error) *error = messageOf(db_);
            return false;
        }
    }
    for (const qint64 position : removes) {
        sqlite3_reset(remove.get());
        sqlite3_bind_int64(remove.get(), 1, position);
        if (sqlite3_step(remove.get()) != SQLITE_DONE) {
            if (error) *error = messageOf(db_);
            return false;
        }
    }
    sqlite3_reset(put.get());
    sqlite3_reset(remove.get());
    return t.commit(error);
}

// below itself is not counted: with positions 1 to 5 indexed and below at 4 the result is 3. Index
// entries are counted without a look at the records table.
std::optional<qint64> HistoryStore::countIndexed(qint64 below, QString* error) {
    Statement s(db_, "SELECT count(*) FROM record_index WHERE position < ?1");
    if (!s.ok()) {
        if (error) *error = messageOf(db_);
        return std::nullopt;
    }
    sqlite3_bind_int64(s.get(), 1, below);
    if (sqlite3_step(s.get()) != SQLITE_ROW) {
        if (error) *error = messageOf(db_);
        return std::nullopt;
    }
    return sqlite3_column_int64(s.get(), 0);
}

// Returns the matching positions from the highest down and leaves the JSON unread. The query must
// have been folded in the same way as the indexed text and date, because the comparison makes no
// allowance for case.
std::optional<std::vector<qint64>> HistoryStore::findIndexed(qint64 below, const QByteArray& foldedQuery,
                                                             QString* error) {
    // instr compares bytes: both sides are folded alike, and UTF-8 holds a text inside
    // another exactly where its characters do.
    Statement s(db_,
                "SELECT position FROM record_index WHERE position < ?1 AND "
                "(?2 = '' OR instr(text, ?2) > 0 OR instr(date, ?2) > 0) ORDER BY position DESC");
    if (!s.ok()) {
        if (error) *error = messageOf(db_);
        return std::nullopt;
    }
    sqlite3_bind_int64(s.get(), 1, below);
    bindBytes(s.get(), 2, foldedQuery);
    std::vector<qint64> found;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) found.push_back(sqlite3_column_int64(s.get(), 0));
    if (rc != SQLITE_DONE) {
        if (error) *error = messageOf(db_);
        return std::nullopt;
    }
    return found;
}

// offset counts from the highest position under below. With 1 to 100 indexed, below at 101, offset
// 20 and limit 10, the rows are 80 down to 71. The join drops an index entry that has no record,
// so these pages fit countIndexed as long as both tables hold the same positions.
bool HistoryStore::forEachIndexed(qint64 below, qint64 offset, qint64 limit,
                                  const std::function<void(qint64, const QByteArray&)>& row, QString* error) {
    Statement s(db_,
                "SELECT r.position, r.json FROM record_index i JOIN records r ON r.position = i.position "
                "WHERE i.position < ?1 ORDER BY i.position DESC LIMIT ?2 OFFSET ?3");
    if (!s.ok()) {
        if (error) *error = messageOf(db_);
        return false;
    }
    sqlite3_bind_int64(s.get(), 1, below);
    sqlite3_bind_int64(s.get(), 2, limit);
    sqlite3_bind_int64(s.get(), 3, offset);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) row(sqlite3_column_int64(s.get(), 0), columnBytes(s.get(), 1));
    // row may already have been called for part of the page when this returns false.
    if (rc != SQLITE_DONE) {
        if (error) *error = messageOf(db_);
        return false;
    }
    return true;
}

// A callback that returns false ends the walk, and that counts as success. After a read error the
// result is false, although the rows before it have already been handed out.
bool HistoryStore::forEachRowWhile(const std::function<bool(qint64, const QByteArray&)>& row, QString* error) {
    if (!db_) {
        if (error) *error = QStringLiteral("the store is not open");
        return false;
    }
    Statement s(db_, "SELECT position, json FROM records ORDER BY position DESC");
    if (!s.ok()) {
        if (error) *error = messageOf(db_);
        return false;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        if (!row(sqlite3_column_int64(s.get(), 0), columnBytes(s.get(), 1))) return true;
    if (rc != SQLITE_DONE) {
        if (error) *error = messageOf(db_);
        return false;
    }
    return true;
}

// Keeps three outcomes apart: the text of the row, an empty array if the position has none, and
// nullopt with a message if the read failed. The store must be open.
std::optional<QByteArray> HistoryStore::readRow(qint64 position, QString* error) {
    Statement s(db_, "SELECT json FROM records WHERE position = ?1");
    if (!s.ok()) {
        if (error) *error = messageOf(db_);
        return std::nullopt;
    }
    sqlite3_bind_int64(s.get(), 1, position);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return columnBytes(s.get(), 0);
    if (rc == SQLITE_DONE) return QByteArray();
    if (error) *error = messageOf(db_);
    return std::nullopt;
}

// Objects and arrays begin with { or [, which is how valueOf tells them from plain values.
QByteArray HistoryStore::rowOf(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A document holds no plain value: it goes in a list of one, which is cut off.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The number 5 is written as [5] and cut to 5; a string keeps its quotes, so valueOf can still
    // tell the two apart.
    return wrapped.mid(1, wrapped.size() - 2);
}

// The reverse of rowOf. Undefined means that the text is not one whole JSON value;
// copyReadableRows uses this to leave cut rows out of its count.
QJsonValue HistoryStore::valueOf(const QByteArray& row) {
    QJsonParseError error{};
    if (row.startsWith('{') || row.startsWith('[')) {
        const QJsonDocument document = QJsonDocument::fromJson(row, &error);
        if (error.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
        if (document.isObject()) return document.object();
        return document.array();
    }
    // The row 5 is parsed as [5] and its one element returned. The text 1,2 would parse as a list
    // of two, which is why the size is tested as well as the parse error.
    const QJsonDocument document = QJsonDocument::fromJson('[' + row + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}

// A missing file gives an empty list and is not created. An existing one goes through the full
// open, so merely reading a damaged file can move it aside and put a recovered one in its place.
// The records come from the highest position down.
std::optional<QJsonArray> HistoryStore::readRecords(const QString& path, QString* error) {
    if (!QFileInfo::exists(path)) return QJsonArray();
    HistoryStore store(path);
    if (!store.open(error)) return std::nullopt;
    QJsonArray records;
    if (!store.forEachRow([&](qint64, const QByteArray& json) { records.append(valueOf(json)); }, error))
        return std::nullopt;
    return records;
}

// The pattern passes over a .partial file of an interrupted writeUnsaved, whose name does not end
// in .json. Sorting by name puts files of different seconds in order of time.
QStringList HistoryStore::unsavedFiles(const QString& path) {
    const QFileInfo info(path);
    const QDir folder(info.absolutePath());
    QStringList files;
    for (const QString& name :
         folder.entryList({info.fileName() + QStringLiteral(".unsaved-*.json")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

// Stores base and the writes as one JSON object, in which the key of an entry names its kind. The
// index entry of a put is not saved: when such a put is read back and applied, its index row is
// removed and has to be written anew.
bool HistoryStore::writeUnsaved(const QString& path, const Unsaved& unsaved, const QDateTime& now, QString* file,
                                QString* error) {
    QJsonArray writes;
    for (const Write& w : unsaved.writes) {
        switch (w.kind) {
        case Write::Kind::put:
            writes.append(QJsonObject{{"put", w.position}, {"json", QString::fromUtf8(w.json)}});
            break;
        case Write::Kind::remove:
            writes.append(QJsonObject{{"remove", w.position}});
            break;
        case Write::Kind::clear:
            writes.append(QJsonObject{{"clear", QJsonArray{w.position, w.last}}});
            break;
        }
    }
    const QByteArray text =
        QJsonDocument(QJsonObject{{"base", unsaved.base}, {"writes", writes}}).toJson(QJsonDocument::Compact);
    QString base = path + QStringLiteral(".unsaved-") + now.toUTC().toString("yyyyMMdd-HHmmss");
    QString target = base + QStringLiteral(".json");
    // A second file within the same second gets the ending -2, a third -3, so earlier writes are
    // not replaced.
    for (int n = 2; QFileInfo::exists(target); ++n) target = base + QStringLiteral("-%1.json").arg(n);
    // Whole or not at all: written under another name, synced, then renamed.
    const QString partial = target + QStringLiteral(".partial");
    if (!PrivateFiles::createFile(partial, error)) return false;
    QFile out(partial);
    // createFile has made the file already, so opening it just empties it. flush hands Qt's buffer
    // to the system, which fsync needs, as it knows nothing of that buffer. The final name is
    // given only after both, so it does not stand for content that is not on disk.
    const bool written = out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.flush() &&
                         ::fsync(out.handle()) == 0;
    // Taken before close, which clears the device's error text.
    const QString reason = out.errorString();
    out.close();
    if (!written || !QFile::rename(partial, target)) {
        if (error) *error = written ? QStringLiteral("cannot name ") + target : reason;
        QFile::remove(partial);
        return false;
    }
    if (file) *file = target;
    return true;
}

// One entry that cannot be understood refuses the whole file. The writes build on each other, so
// applying the rest without it could give a different history.
std::optional<HistoryStore::Unsaved> HistoryStore::readUnsaved(const QString& file, QString* error) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error) *error = in.errorString();
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    const auto refuse = [&]() -> std::optional<Unsaved> {
        if (error) *error = QStringLiteral("not a list of history writes");
        return std::nullopt;
    };
    // Text that is not JSON gives a null document, whose object has no base, so it is refused
    // below without a separate check for parse errors.
    const std::optional<qint64> base = CheckedNumber::fromJson<qint64>(document.object().value("base"));
    if (!base || !document.object().value("writes").isArray()) return refuse();
    Unsaved unsaved;
    unsaved.base = *base;
    for (const QJsonValue& value : document.object().value("writes").toArray()) {
        const QJsonObject o = value.toObject();
        Write w;
        // A put without a JSON string is not taken as one; if the entry is neither a remove nor a
        // clear, it is refused.
        if (const auto put = CheckedNumber::fromJson<qint64>(o.value("put")); put && o.value("json").isString()) {
            w = {Write::Kind::put, *put, o.value("json").toString().toUtf8()};
        } else if (const auto remove = CheckedNumber::fromJson<qint64>(o.value("remove"))) {
            w = {Write::Kind::remove, *remove, {}};
        } else {
            const QJsonArray range = o.value("clear").toArray();
            // at() gives Undefined for an element that is not there, so both numbers can be read
            // first and tested together with the size.
            const auto from = CheckedNumber::fromJson<qint64>(range.at(0));
            const auto last = CheckedNumber::fromJson<qint64>(range.at(1));
            if (range.size() != 2 || !from || !last) return refuse();
            w = {Write::Kind::clear, *from, {}, std::nullopt, *last};
        }
        unsaved.writes.push_back(std::move(w));
    }
    return unsaved;
}

// Moves writes aimed above base up by the given amount and leaves those at or below it. With base
// 10 and by 3, a put at 11 goes to 14 and a remove at 9 stays. Zero or a negative amount changes
// nothing.
void HistoryStore::raise(std::vector<Write>& writes, qint64 base, qint64 by) {
    if (by <= 0) return;
    for (Write& w : writes) {
        if (w.position > base) w.position += by;
        // The two ends are judged separately: with the same numbers a clear of 5 to 12 becomes 5
        // to 15, since only its upper end lies above base.
        if (w.kind == Write::Kind::clear && w.last > base) w.last += by;
    }
}
