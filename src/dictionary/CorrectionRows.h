#pragma once
#include "dictionary/CorrectionRule.h"

#include <optional>

struct sqlite3_stmt;

// How a correction rule is kept in a row of `correction_rules`, read back and
// written: the file is outside input (another version, a hand edit, a damaged
// page), so every value is checked as it is read.
namespace CorrectionRows {
extern const char* const kCreateSchema;
// Every rule, newest first, in the column order read() expects.
extern const char* const kSelectAll;
// ?1 usage count, ?2 last use, ?3 row id; see bindCounters().
extern const char* const kUpdateCounters;

// The rule in the current row of a statement over kSelectAll; none when a value
// is missing or of another type, or a date lies outside ±1e11 seconds.
std::optional<CorrectionRule> read(sqlite3_stmt* statement);
// Binds the rule's counters to a statement over kUpdateCounters.
void bindCounters(sqlite3_stmt* statement, const CorrectionRule& rule);
}  // namespace CorrectionRows
