// Forwarders for the parts of SQLite the program uses: each opens the library on its
// first call (see DeferredLibrary.h), which the stores make on their own queues once
// the tray icon is up. Signatures as the library declares them.
#include "platform/linux/DeferredLibrary.h"

#include <sqlite3.h>

// The first call looks the function up by its own name and keeps the pointer in a static; later
// calls go straight through it. A missing library or symbol ends the process inside require, so
// callers never see it as an SQLite error code.
int sqlite3_open_v2(const char* filename, sqlite3** ppDb, int flags, const char* zVfs) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_open_v2)(filename, ppDb, flags, zVfs);
}

int sqlite3_close_v2(sqlite3* db) { return WT_DEFERRED_CALL(sqlite, sqlite3_close_v2)(db); }

int sqlite3_busy_timeout(sqlite3* db, int ms) { return WT_DEFERRED_CALL(sqlite, sqlite3_busy_timeout)(db, ms); }

int sqlite3_extended_result_codes(sqlite3* db, int onoff) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_extended_result_codes)(db, onoff);
}

int sqlite3_errcode(sqlite3* db) { return WT_DEFERRED_CALL(sqlite, sqlite3_errcode)(db); }

const char* sqlite3_errmsg(sqlite3* db) { return WT_DEFERRED_CALL(sqlite, sqlite3_errmsg)(db); }

// The callback and its argument pass through untouched, so the library calls it directly while
// this call is still running. A message left in errmsg is the library's allocation, to be released
// with sqlite3_free.
int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument,
                 char** errmsg) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_exec)(db, sql, callback, argument, errmsg);
}

// Gives memory back to the library that allocated it; the C runtime's free need not match SQLite's
// allocator.
void sqlite3_free(void* p) { WT_DEFERRED_CALL(sqlite, sqlite3_free)(p); }

int sqlite3_prepare_v2(sqlite3* db, const char* zSql, int nByte, sqlite3_stmt** ppStmt, const char** pzTail) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_prepare_v2)(db, zSql, nByte, ppStmt, pzTail);
}

int sqlite3_finalize(sqlite3_stmt* pStmt) { return WT_DEFERRED_CALL(sqlite, sqlite3_finalize)(pStmt); }

int sqlite3_step(sqlite3_stmt* pStmt) { return WT_DEFERRED_CALL(sqlite, sqlite3_step)(pStmt); }

int sqlite3_reset(sqlite3_stmt* pStmt) { return WT_DEFERRED_CALL(sqlite, sqlite3_reset)(pStmt); }

// Bind indexes count from 1, while iCol in the column readers below counts from 0.
int sqlite3_bind_int64(sqlite3_stmt* pStmt, int index, sqlite3_int64 value) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_bind_int64)(pStmt, index, value);
}

int sqlite3_bind_double(sqlite3_stmt* pStmt, int index, double value) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_bind_double)(pStmt, index, value);
}

// The destructor must reach the library as given: SQLITE_STATIC and SQLITE_TRANSIENT are marker
// values cast to a function pointer, not functions to wrap or call here.
int sqlite3_bind_text(sqlite3_stmt* pStmt, int index, const char* value, int bytes, void (*destructor)(void*)) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_bind_text)(pStmt, index, value, bytes, destructor);
}

int sqlite3_bind_null(sqlite3_stmt* pStmt, int index) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_bind_null)(pStmt, index);
}

int sqlite3_column_type(sqlite3_stmt* pStmt, int iCol) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_column_type)(pStmt, iCol);
}

int sqlite3_column_int(sqlite3_stmt* pStmt, int iCol) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_column_int)(pStmt, iCol);
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* pStmt, int iCol) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_column_int64)(pStmt, iCol);
}

double sqlite3_column_double(sqlite3_stmt* pStmt, int iCol) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_column_double)(pStmt, iCol);
}

// The text belongs to the statement and is not copied here: the next step, reset or finalize ends
// the pointer's life.
const unsigned char* sqlite3_column_text(sqlite3_stmt* pStmt, int iCol) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_column_text)(pStmt, iCol);
}

int sqlite3_column_bytes(sqlite3_stmt* pStmt, int iCol) {
    return WT_DEFERRED_CALL(sqlite, sqlite3_column_bytes)(pStmt, iCol);
}
