#pragma once
#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <sqlite3.h>

// The few pieces every SQLite store of the program needs.
namespace sqlite_support {

inline QString messageOf(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// One prepared statement, finalised on every path.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// Runs statements without results; false with the reason in `error` (when given).
inline bool exec(sqlite3* db, const char* sql, QString* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error) *error = message ? QString::fromUtf8(message) : messageOf(db);
    sqlite3_free(message);
    return false;
}
// Opens (or creates) the database file as the user's alone. SQLite gives its -wal and
// -shm files the mode of the database file, so a private database keeps its journals
// private too. On failure `db` may still hold a handle, for its error and for closing.
inline bool openPrivate(const QString& path, sqlite3** db, QString* error) {
    if (!QFileInfo::exists(path)) {
        if (!PrivateFiles::createFile(path, error)) return false;
    } else {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) PrivateFiles::narrowFile(path + QLatin1String(suffix));
    }
    const QByteArray file = QFile::encodeName(path);
    if (sqlite3_open_v2(file.constData(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK)
        return true;
    *error = messageOf(*db);
    return false;
}
}  // namespace sqlite_support
