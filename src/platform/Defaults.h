#pragma once
#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The user-defaults domain of the program. Values keep their type (boolean,
// integer, floating point, text, data, arrays, dictionaries), so "absent",
// "false" and "a text that is not a boolean" stay apart.
//
// Stored as readable JSON in <directory>/<domain>.json, each value tagged with its
// type. Values larger than kLargeValueBytes live in a file of their own under
// <directory>/<domain>.values/, so a big value (the history) is rewritten only when
// it changes and small writes stay cheap; such a file is read when its key is first
// used (from any thread), not at construction. A data value is sized by its byte
// count. Registered defaults are volatile: read back, never written.
//
// What survives a crash or a kill at any instant:
// - every file is replaced atomically (a private temporary file in the same folder,
//   flushed to disk, then renamed), so each file holds either its previous or its
//   new content, never a mix; a leftover temporary file is removed at the next load;
// - a value acknowledged by synchronize() returning true is on disk;
// - a large value's file is written before the main file that lists it, so after a
//   kill during synchronize() a large value may be one write newer than the small
//   values written with it, never older; each key on its own is consistent;
// - nothing the store cannot read is dropped: a damaged main file is copied aside
//   (".damaged", ".damaged-2", ...) and every entry that still reads in it is
//   kept, with every value file of the folder; a large-value file found unreadable
//   when its key is first used is renamed aside (".unreadable-<time>") and its key
//   stays listed; an entry of a
//   type this version does not know is written back as it was until replaced;
// - a main file that exists but cannot be read at all (no permission, a folder in
//   its place, a read error) is never replaced: the store runs on the values it
//   has in memory and writes nothing until the next start;
// - loadTrouble() tells what load() found, and writeFailed() that changes are no
//   longer reaching the disk, so the user can be told once.
// Reads come from memory. Writes never wait on the disk on the caller's thread: at
// the next turn of the owner's event loop the changes go, as a snapshot, to a
// writer thread of the store, which encodes and writes them in order; changes made
// while a write is in flight become one write of the newest state.
// The folder is private to the user (0700) and so are the files (0600): they hold
// the history, the personal context and the dictionary.
class Defaults : public QObject {
    Q_OBJECT
public:
    static constexpr int kLargeValueBytes = 16 * 1024;
    static inline const QString kDomain = QStringLiteral("com.wispertail.app");

    // What load() found wrong with the main file.
    struct LoadTrouble {
        enum class Kind {
            none,
            damaged,     // not readable JSON of ours: copied aside, what still read was kept
            unreadable,  // could not be read at all: left alone, nothing is written
        };
        Kind kind = Kind::none;
        QString file;      // the main file
        QString keptCopy;  // damaged: the copy
        QString reason;    // unreadable: why it could not be read
        int salvaged = 0;  // damaged: entries kept from it (value files not counted)
    };

    explicit Defaults(QString directory, QString domain = kDomain, QObject* parent = nullptr);
    ~Defaults() override;

    // The process-wide instance, installed by the program at start.
    static Defaults& shared();
    static void setShared(Defaults* defaults);
    // <XDG config>/Wispertail
    static QString standardDirectory();

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;        // stored or registered
    bool containsStored(const QString& key) const;  // stored only
    QStringList storedKeys() const;

    // Strict typed reads: nullopt when absent or of another type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;      // integers only
    std::optional<double> doubleValue(const QString& key) const;   // integers or reals
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    // Reads with a fallback for "absent or of another type".
    bool boolOr(const QString& key, bool fallback) const { return boolValue(key).value_or(fallback); }
    qint64 intOr(const QString& key, qint64 fallback) const { return intValue(key).value_or(fallback); }
    double doubleOr(const QString& key, double fallback) const { return doubleValue(key).value_or(fallback); }
    QString stringOr(const QString& key, const QString& fallback = {}) const {
        return stringValue(key).value_or(fallback);
    }

    // Accepts bool, integers, double, QString, QByteArray, QVariantList, QVariantMap
    // (nested of the same). Other types are refused (returns false, nothing stored).
    bool set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void registerDefaults(const QVariantMap& values);

    // Hands the pending changes to the writer and waits until they are on disk (or
    // the write failed). Changes are otherwise handed over on the next turn of the
    // event loop, and at destruction, which waits too. It blocks its caller on the
    // disk: the main thread calls it only where it must know (before a restart, at
    // quit), never on a path the user waits on.
    bool synchronize();
    // Hands the pending changes to the writer now and returns: for a value that
    // should reach the disk soon, on a path where the caller must not wait for it.
    void flush();
    QString filePath() const { return mainFile_; }
    QString lastError() const;
    LoadTrouble loadTrouble() const;

    static bool isStorable(const QVariant& value);

    // Runs on the writer thread before each file is replaced, with that file's
    // path; for tests, to hold the writer or see the order of the files.
    void setBeforeFileWriteForTesting(std::function<void(const QString& path)> hook);

signals:
    void valueChanged(const QString& key);
    // A write failed after the previous one had succeeded (or none was made):
    // emitted once per run of failures, not for each change, queued on the store's
    // thread. Not emitted while writes are held back.
    void writeFailed(const QString& reason);

private:
    struct Writer;
    void load();
    // One entry of the main file's values, as it is kept in memory.
    void keepEntry(const QString& key, const QJsonValue& json);
    void salvage(const QByteArray& bytes);
    void readLargeValues(const QJsonArray& keys);
    // Reads a listed large value's file if it has not been read yet.
    void readLazily(const QString& key) const;
    void readAllLazily() const;
    void removeLeftovers();
    void reportProblem(const QString& text);
    void scheduleWrite();
    // Gives the writer a snapshot of the changes; returns the write's number.
    quint64 handOff();
    void reportWriteFailure(const QString& reason);  // on the owner's thread, once per run of failures

    mutable QReadWriteLock lock_;
    QString directory_;
    QString domain_;
    QString mainFile_;
    QString valuesDir_;
    QHash<QString, QVariant> stored_;
    QHash<QString, QVariant> registered_;
    // Entries this version cannot decode: written back as they were until replaced.
    QHash<QString, QJsonValue> undecoded_;
    QSet<QString> dirtyKeys_;     // set or removed since the last hand-off
    // Listed as large in the main file but unreadable or missing: kept listed until
    // the key is set or removed, so the entry does not vanish at the next write.
    QSet<QString> unreadableLarge_;
    // Listed as large and not read yet; still listed at every write until read,
    // set or removed.
    QSet<QString> lazyLarge_;
    mutable std::mutex lazyMutex_;
    bool dirtyMain_ = false;
    bool writeScheduled_ = false;
    LoadTrouble trouble_;
    // Last: its thread is joined before the state above goes.
    std::unique_ptr<Writer> writer_;
};
