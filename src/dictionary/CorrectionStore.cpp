/*
 * Opens the rule database, reads its rules and saves their counters. open() makes the folder and
 * lets attemptOpen() judge the file; content that is not this store is renamed aside and one more
 * attempt creates a fresh file. fetchAll() and saveCounters() then work on the connection in db_
 * and report failure while it is null. SQLite's error text and code belong to the latest call on
 * the connection, so they are read before any rollback or close.
 */
#include "dictionary/CorrectionStore.h"

#include "dictionary/CorrectionRows.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "platform/SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <sqlite3.h>

namespace {
const QSet<QString>& schemaColumns() {
    // Must agree with the columns in CorrectionRows::kCreateSchema, or a freshly made store would
    // be moved aside at its next opening. Being a set, it ignores column order.
    static const QSet<QString> columns{"id", "wrong", "right", "active", "usage_count", "created_at", "last_used_at"};
    return columns;
}

using sqlite_support::exec;
using sqlite_support::messageOf;
using sqlite_support::Statement;

QString columnText(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, column)) : QString();
}
}  // namespace

CorrectionStore::CorrectionStore(QString path, Clock* clock) : path_(std::move(path)), clock_(clock) {}

CorrectionStore::~CorrectionStore() { close(); }

QString CorrectionStore::standardPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Wispertail/corrections.sqlite"));
}

void CorrectionStore::close() {
    // sqlite3_close_v2 also accepts a connection with unfinished statements and frees it once they
    // are finalized. Clearing db_ makes a second close harmless.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool CorrectionStore::open(QString* error) {
    close();
    movedAside_.reset();
    busy_ = false;
    QString folderError;
    if (!PrivateFiles::makeFolder(QFileInfo(path_).absolutePath(), &folderError)) {
        if (error) *error = QStringLiteral("cannot create the folder of ") + path_ + QStringLiteral(": ") + folderError;
        return false;
    }
    QString why;
    Attempt attempt = attemptOpen(&why);
    // Only a file that is certainly not this store goes aside; one that is busy or
    // cannot be opened for another reason stays where it is, untouched.
    if (attempt == Attempt::unreadable) {
        // The connection is closed before the rename, so SQLite no longer works on the files being
        // moved.
        close();
        QString moveError;
        if (!moveAside(&moveError)) {
            if (error) *error = why + QStringLiteral("; ") + moveError;
            return false;
        }
        Log::line(QStringLiteral("⚠️ CorrectionManager: The correction store could not be read (") + why +
                  QStringLiteral("); moved it aside to ") + *movedAside_ + QStringLiteral(" and started a fresh one"));
        // The second attempt is the last: if it also finds the file unreadable, open() fails
        // instead of moving files again.
        attempt = attemptOpen(&why);
    }
    if (attempt != Attempt::ok) {
        // attemptOpen() can fail with the connection still open, so it is closed here and isOpen()
        // stays false.
        close();
        busy_ = attempt == Attempt::busy;
        if (error) *error = why;
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return true;
}

CorrectionStore::Attempt CorrectionStore::attemptOpen(QString* error) {
    if (!sqlite_support::openPrivate(path_, &db_, error)) return Attempt::failed;
    // A short wait while opening: a store held by another program is retried
    // later rather than waited for on the main thread.
    sqlite3_busy_timeout(db_, kOpenBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    const auto failure = [this](Attempt otherwise) {
        // Extended codes keep the basic code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
        // & 0xff gives 5, SQLITE_BUSY. A lock or damage code overrides the caller's default.
        const int code = sqlite3_errcode(db_) & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return Attempt::busy;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) return Attempt::unreadable;
        return otherwise;
    };

    // The first read of the header tells a database from anything else.
    int version = -1;
    {
        // SQLite opens files lazily, so a file that is not a database shows up at this first read
        // rather than at the open.
        Statement s(db_, "PRAGMA user_version");
        if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) {
            *error = messageOf(db_);
            return failure(Attempt::failed);
        }
        version = sqlite3_column_int(s.get(), 0);
    }
    {
        Statement s(db_, "PRAGMA quick_check");
        const bool row = s.ok() && sqlite3_step(s.get()) == SQLITE_ROW;
        if (!row) {
            *error = QStringLiteral("the quick check failed: ") + messageOf(db_);
            return failure(Attempt::unreadable);
        }
        // A sound database answers with the single row "ok"; otherwise the first row describes a
        // problem, which is enough to reject the file.
        if (columnText(s.get(), 0) != QLatin1String("ok")) {
            *error = QStringLiteral("the quick check failed: ") + columnText(s.get(), 0);
            return Attempt::unreadable;
        }
    }

    // Zero is SQLite's default, so it marks either a new file or a database that did not set a
    // version. An empty sqlite_master tells the new file apart.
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
    } else if (version != kSchemaVersion) {
        *error = QStringLiteral("schema version %1, not %2").arg(version).arg(kSchemaVersion);
        return Attempt::unreadable;
    } else {
        QSet<QString> columns;
        Statement s(db_, "PRAGMA table_info(correction_rules)");
        if (!s.ok()) {
            *error = messageOf(db_);
            return failure(Attempt::unreadable);
        }
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) columns.insert(columnText(s.get(), 1));
        if (rc != SQLITE_DONE) {
            *error = messageOf(db_);
            return failure(Attempt::unreadable);
        }
        if (columns != schemaColumns()) {
            *error = QStringLiteral("the table correction_rules has other columns");
            return Attempt::unreadable;
        }
    }

    {
        Statement s(db_, "PRAGMA journal_mode=WAL");
        if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) {
            *error = messageOf(db_);
            return failure(Attempt::failed);
        }
    }
    // Unlike WAL mode, which is stored in the file, this setting belongs to the connection and has
    // to be repeated at each opening.
    if (!exec(db_, "PRAGMA synchronous=FULL", error)) return failure(Attempt::failed);

    if (version == 0) {
        // Table and version number are committed together. A process killed halfway leaves an
        // empty version 0 file, which the next opening fills.
        if (!exec(db_, "BEGIN IMMEDIATE", error)) return failure(Attempt::failed);
        QString createError;
        if (!exec(db_, CorrectionRows::kCreateSchema, &createError) ||
            !exec(db_, QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion).toLatin1().constData(),
                  &createError) ||
            !exec(db_, "COMMIT", &createError)) {
            // Classified before the rollback, which would overwrite the error code.
            const Attempt outcome = failure(Attempt::failed);
            exec(db_, "ROLLBACK", nullptr);
            *error = createError;
            return outcome;
        }
    }
    return Attempt::ok;
}

bool CorrectionStore::moveAside(QString* error) {
    Clock* clock = clock_ ? clock_ : Platform::shared().clock;
    const QDateTime now = clock ? clock->now() : QDateTime::currentDateTimeUtc();
    const QString base = path_ + QStringLiteral(".unreadable-") + now.toUTC().toString("yyyyMMdd-HHmmss");
    QString target = base;
    // A taken name gets a counter: base, then base-2, base-3 and so on. An orphaned -wal file also
    // counts as taken, because SQLite would pair it with the file moved there.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo::exists(target + "-wal"); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(path_, target)) {
        *error = QStringLiteral("cannot move ") + path_ + QStringLiteral(" aside");
        return false;
    }
    // The journal files belong to the old content: a fresh store must not replay them.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        // The side files take the new base name plus their own suffix, so the moved database still
        // finds its journal.
        const QString side = path_ + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix))) {
            *error = QStringLiteral("cannot move ") + side + QStringLiteral(" aside");
            return false;
        }
    }
    movedAside_ = target;
    return true;
}

std::optional<QList<CorrectionRule>> CorrectionStore::fetchAll(QString* error, int* unreadableRows) {
    if (unreadableRows) *unreadableRows = 0;
    if (!db_) {
        if (error) *error = QStringLiteral("the store is not open");
        return std::nullopt;
    }
    Statement s(db_, CorrectionRows::kSelectAll);
    if (!s.ok()) {
        if (error) *error = messageOf(db_);
        return std::nullopt;
    }
    QList<CorrectionRule> rules;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        // An unfit row is skipped and counted, so one damaged rule does not cost the others.
        if (std::optional<CorrectionRule> rule = CorrectionRows::read(s.get())) rules << *rule;
        else if (unreadableRows) ++*unreadableRows;
    }
    // The loop also ends on an error. The rules read so far are then dropped, so a caller does not
    // take a partial list for the whole; an empty list means there are no rules.
    if (rc != SQLITE_DONE) {
        if (error) *error = messageOf(db_);
        return std::nullopt;
    }
    return rules;
}

bool CorrectionStore::saveCounters(const QList<CorrectionRule>& rules, QString* error) {
    if (!db_) {
        if (error) *error = QStringLiteral("the store is not open");
        return false;
    }
    // Takes the write lock at the start, so a competing writer shows up here, before any row is
    // changed.
    if (!exec(db_, "BEGIN IMMEDIATE", error)) return false;
    Statement s(db_, CorrectionRows::kUpdateCounters);
    bool ok = s.ok();
    for (const CorrectionRule& r : rules) {
        if (!ok) break;
        // A statement that has been stepped must be reset before SQLite accepts new bindings.
        sqlite3_reset(s.get());
        CorrectionRows::bindCounters(s.get(), r);
        ok = sqlite3_step(s.get()) == SQLITE_DONE;
    }
    if (!ok) {
        if (error) *error = messageOf(db_);
        exec(db_, "ROLLBACK", nullptr);
        return false;
    }
    sqlite3_reset(s.get());
    if (exec(db_, "COMMIT", error)) return true;
    // A failed COMMIT can leave the transaction open, and the next BEGIN would then be refused.
    exec(db_, "ROLLBACK", nullptr);
    return false;
}
