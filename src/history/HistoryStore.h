#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class Clock;
struct sqlite3;

// The SQLite file that holds the history, one row per record, so saving a record
// costs the same however long the history is. Table `records`: `position` (the
// newest record has the highest) and `json`, the record's compact JSON object
// exactly as the one-value list had it; a stored record this version cannot read
// is a row like any other and keeps its place. Table `moved_values` names (by
// SHA-256) each settings value whose records were moved in, so a move interrupted
// before the value was removed is not made twice. Table `record_index` holds what a
// search compares of each readable record (see IndexEntry). WAL journal with full syncs:
// every committed write is on disk. Schema version in PRAGMA user_version.
//
// A file that is not an SQLite database, is damaged or holds another schema is
// renamed aside ("<file>.unreadable-<time>", with its -wal and -shm files), never
// deleted; a fresh store starts in its place, holding every row of it SQLite could
// still read. A store of a newer schema version is no damage: it is opened
// read-only and left as it is. The file, its journals and its folder are private
// to the user. One thread at a time.
//
// Writes that cannot reach the file are kept in a file beside it
// ("<file>.unsaved-<time>.json"), which a later start writes into the store.
class HistoryStore {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr int kBusyTimeoutMs = 2000;
    static inline const QString kFileName = QStringLiteral("history.sqlite");

    explicit HistoryStore(QString path, Clock* clock = nullptr);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens, or creates, the store; false with the reason when no store could be had.
    bool open(QString* error);
    // Opens the same file through a new connection (one opened while the file could
    // not be written never writes); sets nothing aside. False with the reason.
    bool reopen(QString* error);
    bool isOpen() const { return db_ != nullptr; }
    // Where an unreadable file went during open(), if one did, and how many of its
    // rows the fresh store holds.
    const std::optional<QString>& movedAside() const { return movedAside_; }
    qint64 recovered() const { return recovered_; }
    // The schema version of a store a newer version wrote: open read-only, never written.
    const std::optional<int>& newerVersion() const { return newerVersion_; }
    // The highest position stored, 0 for none.
    std::optional<qint64> topPosition(QString* error);

    // Every row, newest first. False with the reason when reading stopped early.
    bool forEachRow(const std::function<void(qint64 position, const QByteArray& json)>& row, QString* error);

    // Whether the value with this SHA-256 has been moved in already.
    std::optional<bool> hasMoved(const QByteArray& digest, QString* error);
    // `rows` (newest first) above every stored row, and the digest, in one
    // transaction. Into a store that holds rows already, a row that `sameAs` makes
    // the same as a stored one's is not added again.
    bool moveIn(const QList<QByteArray>& rows, const QByteArray& digest,
                const std::function<QByteArray(const QByteArray&)>& sameAs, QString* error);

    // What a search compares of one readable record, case-folded, in UTF-8: its text and
    // its date as the search writes it. `digest` names the row and the way the date was
    // written, so a row changed by anything else is indexed again.
    struct IndexEntry {
        qint64 digest = 0;
        QByteArray text;
        QByteArray date;
    };
    struct Write {
        enum class Kind { put, remove, clear } kind = Kind::put;
        qint64 position = 0;  // clear: the first row removed
        QByteArray json;      // put
        // put: the row's index entry; none for a row this version cannot read.
        std::optional<IndexEntry> index = std::nullopt;
        qint64 last = 0;  // clear: the last row removed
    };
    // In order, in one transaction: all or nothing.
    bool apply(const std::vector<Write>& writes, QString* error);

    // Writes kept beside the store. Rows up to `base` are rows the store held when
    // they were made; those above were new, and go above whatever the store holds
    // by the time they are written.
    struct Unsaved {
        qint64 base = 0;
        std::vector<Write> writes;
    };
    // The files of unsaved writes beside the store at `path`, oldest first.
    static QStringList unsavedFiles(const QString& path);
    // A new file of them, named after `now`; its path in `file`.
    static bool writeUnsaved(const QString& path, const Unsaved& unsaved, const QDateTime& now, QString* file,
                             QString* error);
    static std::optional<Unsaved> readUnsaved(const QString& file, QString* error);
    // Moves the rows above `base` up by `by`.
    static void raise(std::vector<Write>& writes, qint64 base, qint64 by);

    // The search index beside the rows (table `record_index`: position, digest, text,
    // date), made when missing. Rows this version cannot read have no entry.
    bool ensureIndex(QString* error);
    // Each indexed row's digest, by position.
    bool readIndexDigests(QHash<qint64, qint64>& digests, QString* error);
    // Puts and removes index entries, in one transaction.
    bool writeIndex(const std::vector<std::pair<qint64, IndexEntry>>& puts, const std::vector<qint64>& removes,
                    QString* error);
    // Indexed rows below `below`: how many, and those whose text or date holds
    // `foldedQuery` (all for an empty one), newest first.
    std::optional<qint64> countIndexed(qint64 below, QString* error);
    std::optional<std::vector<qint64>> findIndexed(qint64 below, const QByteArray& foldedQuery, QString* error);
    // Indexed rows below `below`, newest first, skipping `offset`, at most `limit`.
    bool forEachIndexed(qint64 below, qint64 offset, qint64 limit,
                        const std::function<void(qint64 position, const QByteArray& json)>& row, QString* error);
    // Rows newest first while `row` returns true.
    bool forEachRowWhile(const std::function<bool(qint64 position, const QByteArray& json)>& row, QString* error);
    // One row; nullopt with the reason when it cannot be read, an empty row when there is none.
    std::optional<QByteArray> readRow(qint64 position, QString* error);

    // A value as a row, and back (undefined when the row is not JSON).
    static QByteArray rowOf(const QJsonValue& value);
    static QJsonValue valueOf(const QByteArray& row);
    // Every stored value, newest first, read through a connection of its own.
    static std::optional<QJsonArray> readRecords(const QString& path, QString* error = nullptr);

private:
    enum class Attempt { ok, unreadable, newer, failed };
    Attempt attemptOpen(QString* error);
    // Whether every page reads.
    bool isIntact(QString* error);
    bool openReadOnly(QString* error);
    // Copies what still reads into a fresh file, moves the file aside and the fresh one in.
    bool setAside(QString* error);
    bool moveAside(QString* error);
    void close();

    QString path_;
    Clock* clock_;
    sqlite3* db_ = nullptr;
    bool indexReady_ = false;  // record_index is there on this connection
    std::optional<QString> movedAside_;
    qint64 recovered_ = 0;
    std::optional<int> newerVersion_;
};
