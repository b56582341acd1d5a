#pragma once
#include "dictionary/WordReplacement.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <atomic>
#include <functional>
#include <optional>

// One record of a dictionary CSV file, as read.
struct ImportItem {
    QString searchTerms;  // column 1, trimmed
    QString replacement;  // column 2, trimmed
    SpacingOption spacingOption = SpacingOption::keepSpaces;
    bool isEnabled = true;
    std::optional<QString> type;  // the reader always sets it ("general" when the file has none)
    friend bool operator==(const ImportItem&, const ImportItem&) = default;
};

enum class ConflictType { exactDuplicate, overlappingTerms };

// One clash between a record and one existing rule.
struct ImportConflict {
    ConflictType type = ConflictType::overlappingTerms;
    ImportItem importItem;
    WordReplacement existingRule;
    QStringList conflictingTerms;  // all the record's terms for a duplicate, the shared ones for an overlap
};

struct CSVParseResult {
    QList<ImportItem> validItems;     // every record read, in file order, conflicting or not
    QList<ImportConflict> conflicts;  // by record in file order, then in the order of the existing rules
    int skippedCount = 0;             // non-empty records that were rejected
};

// The dictionary CSV: columns SearchTerms, Replacement, SpacingOption, IsEnabled,
// Type (and CreatedAt in exports), read by position after a header line that is
// skipped unread.
//
// Quoting is RFC 4180's: the writer quotes the text columns and doubles their
// inner quotes; the reader takes a doubled quote inside quotes as one quote and a
// line break inside quotes as part of the value. Otherwise a quote only switches
// the comma off wherever it stands, so older exports, which quoted without
// escaping, read as before. A quoted value that runs over a line break counts as
// such only when its closing quote ends the field; otherwise the record ends at
// that line break, as it did for older files.
namespace DictionaryCsv {
inline const QString kExportHeader = QStringLiteral("SearchTerms,Replacement,SpacingOption,IsEnabled,Type,CreatedAt");
inline const QString kSampleHeader = QStringLiteral("SearchTerms,Replacement,SpacingOption,IsEnabled,Type");

// Line feed, carriage return, vertical tab, form feed, next line, line and paragraph separators.
bool isLineBreak(QChar c);

// The fields of one record; never fails, always at least one field.
QStringList parseCSVLine(QStringView record);
// The records after the header line, each as its text (quotes still in it).
QStringList records(QStringView text);
// Told now and then while a file is read: the records read so far and in all;
// (0, n) first, (n, n) last, at most about a hundred times in between.
using Progress = std::function<void(qsizetype read, qsizetype total)>;
// The whole file against the rules that exist now. When `cancelled` is set the
// reading stops at the next record; what it read so far is returned.
CSVParseResult parseCSVContent(QStringView text, const QList<WordReplacement>& existing,
                               const std::atomic<bool>* cancelled = nullptr, const Progress& progress = {});
// At most one conflict per existing rule, in their order.
QList<ImportConflict> detectConflicts(const ImportItem& item, const QList<WordReplacement>& existing);

// The existing rules with their terms split once and looked up by term (and by
// their whole search terms, for duplicates), so that each record is compared only
// with the rules it shares a term with: the work grows with the records and the
// conflicts they have, not with records times rules.
class ConflictIndex {
public:
    explicit ConflictIndex(QList<WordReplacement> existing);
    // As detectConflicts against the indexed rules.
    QList<ImportConflict> conflictsOf(const ImportItem& item) const;

private:
    QList<WordReplacement> rules_;
    QList<QStringList> terms_;                            // conflictTerms of each rule
    QHash<QString, QList<qsizetype>> rulesByTerm_;         // ascending, each rule once per term
    QHash<QString, QList<qsizetype>> rulesBySearchTerms_;  // ascending
};
// The terms as the conflict check compares them: split at every "|", each trimmed of
// spaces and tabs, each once, in their order; letter case significant. An empty
// piece (two bars in a row, a bar at either end, only blanks) is no term.
QStringList conflictTerms(const QString& searchTerms);

// A text column: in quotes, inner quotes doubled.
QString quoted(const QString& value);
// Every rule, enabled or not, in list order; dates in `zone`.
QString exportText(const QList<WordReplacement>& rules, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The built-in sample (371 bytes of UTF-8).
QString sampleText();
}  // namespace DictionaryCsv
