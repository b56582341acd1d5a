/*
 * Translates between rows of correction_rules and CorrectionRule values, and holds the SQL for
 * both directions. read() takes columns by position from a kSelectAll row and rejects the whole
 * row if one value is unfit; bindCounters() fills the parameters of kUpdateCounters.
 */
#include "dictionary/CorrectionRows.h"

#include "platform/CheckedNumber.h"

#include <QTimeZone>
#include <cmath>
#include <sqlite3.h>

const char* const CorrectionRows::kCreateSchema =
    "CREATE TABLE correction_rules ("
    " id INTEGER PRIMARY KEY,"
    " wrong TEXT NOT NULL UNIQUE,"
    " right TEXT NOT NULL,"
    " active INTEGER NOT NULL,"
    " usage_count INTEGER NOT NULL,"
    " created_at REAL NOT NULL,"
    " last_used_at REAL)";

// read() relies on this column order. The id settles ties between rules created at the same
// instant, so the order is stable.
const char* const CorrectionRows::kSelectAll =
    "SELECT id, wrong, right, active, usage_count, created_at, last_used_at FROM correction_rules "
    "ORDER BY created_at DESC, id DESC";

const char* const CorrectionRows::kUpdateCounters =
    "UPDATE correction_rules SET usage_count = ?1, last_used_at = ?2 WHERE id = ?3";

namespace {
QString columnText(sqlite3_stmt* s, int column) {
    // Text is fetched before its length, because the fetch may convert the value and change the
    // byte count.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, column)) : QString();
}

std::optional<qint64> columnInteger(sqlite3_stmt* s, int column) {
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(s, column);
    // A whole number may have been stored as a float, so 3.0 can still be read as 3.
    case SQLITE_FLOAT: return CheckedNumber::exactInteger<qint64>(sqlite3_column_double(s, column));
    default: return std::nullopt;
    }
}

// Seconds since 1970-01-01 UTC, with fraction.
std::optional<QDateTime> columnDate(sqlite3_stmt* s, int column) {
    const int type = sqlite3_column_type(s, column);
    // Checked first because SQLite would turn NULL or plain text into 0.0, which would pass as the
    // start of 1970.
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::nullopt;
    const double seconds = sqlite3_column_double(s, column);
    // At the limit, 1e11 seconds are 1e14 milliseconds, well below 2^53, so a double still holds
    // each whole millisecond.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) return std::nullopt;
    const auto ms = CheckedNumber::exactInteger<qint64>(std::round(seconds * 1000.0));
    if (!ms) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, QTimeZone::utc());
}

double secondsOf(const QDateTime& date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }
}  // namespace

std::optional<CorrectionRule> CorrectionRows::read(sqlite3_stmt* s) {
    const auto id = columnInteger(s, 0);
    const auto active = columnInteger(s, 3);
    const auto usage = columnInteger(s, 4);
    const auto created = columnDate(s, 5);
    // Types are examined before columnText() runs, as a conversion would make the reported type
    // meaningless.
    const bool textual = sqlite3_column_type(s, 1) == SQLITE_TEXT && sqlite3_column_type(s, 2) == SQLITE_TEXT;
    // NULL here is valid and means not used yet; another unreadable value rejects the row.
    const bool noLastUse = sqlite3_column_type(s, 6) == SQLITE_NULL;
    const auto lastUsed = noLastUse ? std::nullopt : columnDate(s, 6);
    if (!id || !active || !usage || !created || !textual || (!noLastUse && !lastUsed)) return std::nullopt;
    CorrectionRule r;
    r.id = *id;
    r.wrong = columnText(s, 1);
    r.right = columnText(s, 2);
    r.active = *active != 0;
    r.usageCount = *usage;
    r.createdAt = *created;
    r.lastUsedAt = lastUsed;
    return r;
}

void CorrectionRows::bindCounters(sqlite3_stmt* s, const CorrectionRule& r) {
    sqlite3_bind_int64(s, 1, r.usageCount);
    if (r.lastUsedAt) sqlite3_bind_double(s, 2, secondsOf(*r.lastUsedAt));
    else sqlite3_bind_null(s, 2);
    sqlite3_bind_int64(s, 3, r.id);
}
