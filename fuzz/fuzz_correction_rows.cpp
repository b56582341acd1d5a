// The correction store's rows as read back. The input is a list of rows of seven
// typed values (what another version, a hand edit or a damaged page may leave in
// the file), stored in the real schema or in one without its constraints, then
// read by the store's own reader. A rule that reads is well formed, and its
// counters written back with the store's own binding read back the same.
#include "FuzzSupport.h"
#include "dictionary/CorrectionRows.h"

#include <QHash>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sqlite3.h>

// Builds a small in-memory SQLite table from arbitrary typed values and checks how the correction
// store's reader copes with it. Input hands out the bytes, bindValue turns them into column
// values, and readAll sorts the stored rows into rules and unreadable ones. The rules then get
// their counters updated and the table is read a second time, with byId holding what each rule
// should look like by then.
FUZZ_INITIALIZE

namespace {
// A cursor over bytes it does not own. Reading past the end is allowed: byte gives 0 and take
// gives what is left, so a row cut short is filled up with NULLs (kind 0).
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    QByteArray take(size_t n) {
        // Clamped to the rest: with size 10 and at 7, take(8) returns 3 bytes and leaves at on 10.
        n = std::min(n, size - std::min(at, size));
        QByteArray out(reinterpret_cast<const char*>(data + at), qsizetype(n));
        at += n;
        return out;
    }
};

// The kind comes from the input and not from the column, so text can land in a date column or a
// blob in a counter.
void bindValue(sqlite3_stmt* s, int column, Input& in) {
    switch (in.byte() % 5) {
    case 0: sqlite3_bind_null(s, column); break;
    case 1: {
        qint64 v = 0;
        const QByteArray b = in.take(8);
        // Copies only the bytes that were there; the others keep the zero v started with.
        std::memcpy(&v, b.constData(), size_t(b.size()));
        sqlite3_bind_int64(s, column, v);
        break;
    }
    case 2: {
        double v = 0;
        const QByteArray b = in.take(8);
        std::memcpy(&v, b.constData(), size_t(b.size()));
        sqlite3_bind_double(s, column, v);
        break;
    }
    case 3: {
        const QByteArray t = in.take(in.byte() % 32);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because t is gone before the statement is
        // stepped.
        sqlite3_bind_text(s, column, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray b = in.take(in.byte() % 32);
        sqlite3_bind_blob(s, column, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

QList<CorrectionRule> readAll(sqlite3* db, int* unreadable) {
    QList<CorrectionRule> rules;
    sqlite3_stmt* s = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(db, CorrectionRows::kSelectAll, -1, &s, nullptr) == SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (auto rule = CorrectionRows::read(s)) rules << *rule;
        else ++*unreadable;
    }
    sqlite3_finalize(s);
    return rules;
}

bool withinDates(const QDateTime& d) {
    // The limit is 10^14 ms, about 3,168 years either side of 1970.
    return d.isValid() && std::llabs(d.toMSecsSinceEpoch()) <= 100'000'000'000'000LL;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    sqlite3* db = nullptr;
    FUZZ_CHECK(sqlite3_open(":memory:", &db) == SQLITE_OK);
    const bool loose = in.byte() & 1;
    // Lets through rows that the real schema's constraints would refuse. The primary key still
    // applies: a repeated id fails, and a NULL id gets a number from SQLite.
    const char* looseSchema =
        "CREATE TABLE correction_rules (id INTEGER PRIMARY KEY, wrong TEXT, right TEXT, active INTEGER,"
        " usage_count INTEGER, created_at REAL, last_used_at REAL)";
    FUZZ_CHECK(sqlite3_exec(db, loose ? looseSchema : CorrectionRows::kCreateSchema, nullptr, nullptr, nullptr) ==
               SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(db,
                                  "INSERT INTO correction_rules (id, wrong, right, active, usage_count, created_at,"
                                  " last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                  -1, &insert, nullptr) == SQLITE_OK);
    int stored = 0;
    for (int row = 0; row < 64 && !in.empty(); ++row) {
        // A statement that has been stepped must be reset before it accepts new bindings.
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        for (int column = 1; column <= 7; ++column) bindValue(insert, column, in);
        // A refused row is no failure; it just stays out of the count.
        if (sqlite3_step(insert) == SQLITE_DONE) ++stored;
    }
    sqlite3_finalize(insert);

    int unreadable = 0;
    const QList<CorrectionRule> rules = readAll(db, &unreadable);
    // No stored row may vanish: each is either a rule or counted as unreadable.
    FUZZ_CHECK(rules.size() + unreadable == stored);
    QHash<qint64, CorrectionRule> byId;
    for (const CorrectionRule& r : rules) {
        FUZZ_CHECK(withinDates(r.createdAt));
        if (r.lastUsedAt) FUZZ_CHECK(withinDates(*r.lastUsedAt));
        FUZZ_CHECK(!byId.contains(r.id));
        byId.insert(r.id, r);
    }
    // Newest first.
    for (qsizetype i = 1; i < rules.size(); ++i) FUZZ_CHECK(rules[i - 1].createdAt >= rules[i].createdAt);

    // Counters as a save writes them: one more use, at the rule's own creation time.
    sqlite3_stmt* update = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(db, CorrectionRows::kUpdateCounters, -1, &update, nullptr) == SQLITE_OK);
    for (CorrectionRule r : rules) {
        // One more use would overflow the counter, so this rule stays as it was and byId keeps its
        // first state.
        if (r.usageCount == std::numeric_limits<qint64>::max()) continue;
        ++r.usageCount;
        // createdAt has passed withinDates, so the new date must be readable too.
        r.lastUsedAt = r.createdAt;
        sqlite3_reset(update);
        CorrectionRows::bindCounters(update, r);
        FUZZ_CHECK(sqlite3_step(update) == SQLITE_DONE);
        byId[r.id] = r;
    }
    sqlite3_finalize(update);
    int unreadableAfter = 0;
    const QList<CorrectionRule> again = readAll(db, &unreadableAfter);
    FUZZ_CHECK(again.size() == rules.size());
    // Updating the readable rules must not make a row unreadable or the reverse.
    FUZZ_CHECK(unreadableAfter == unreadable);
    for (const CorrectionRule& r : again) {
        FUZZ_CHECK(byId.contains(r.id));
        const CorrectionRule& expected = byId.value(r.id);
        FUZZ_CHECK(r.usageCount == expected.usageCount);
        FUZZ_CHECK(r.lastUsedAt == expected.lastUsedAt);
        // The counter update must leave the rule's own text and its active flag alone.
        FUZZ_CHECK(r.wrong == expected.wrong && r.right == expected.right && r.active == expected.active);
    }
    // The statements are finalized by now; sqlite3_close refuses a connection that still has open
    // ones.
    sqlite3_close(db);
    return 0;
}
