/*
 * Turns CSV text into importable dictionary rules, reports where they clash with the rules already
 * held, and writes rules out as CSV. Import first cuts the text into records, then each record
 * into fields, then checks and normalises the fields into an item. Each accepted item is looked up
 * in an index of the existing rules built once per import, and a clash is reported beside the item
 * rather than dropping it. Export quotes its free-text fields in the form the field parser undoes.
 */
#include "dictionary/DictionaryCsv.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {
QString trimmedSpacesAndTabs(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.mid(b, e - b).toString();
}

// Where the record starting at `from` ends (the index of the line break that ends
// it, or text.size()), and where the next one begins.
std::pair<qsizetype, qsizetype> recordEnd(QStringView text, qsizetype from) {
    bool inQuotes = false;
    qsizetype firstBreakInQuotes = -1;
    qsizetype i = from;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c == u'"') {
            if (!inQuotes) {
                inQuotes = true;
            } else if (i + 1 < n && text[i + 1] == u'"') {
                ++i;  // a doubled quote stays inside
            } else {
                inQuotes = false;
                if (firstBreakInQuotes >= 0) {
                    // A genuine closing quote has a comma, a line break or the end of the text
                    // after it. This is tested only once the quotes have spanned a break, so
                    // quotes in the middle of a single-line field are accepted.
                    const bool endsField = i + 1 >= n || text[i + 1] == u',' || DictionaryCsv::isLineBreak(text[i + 1]);
                    if (!endsField) return {firstBreakInQuotes, firstBreakInQuotes + 1};
                    firstBreakInQuotes = -1;
                }
            }
        } else if (DictionaryCsv::isLineBreak(c)) {
            if (!inQuotes) return {i, i + 1};
            if (firstBreakInQuotes < 0) firstBreakInQuotes = i;
        }
        ++i;
    }
    // The quote was never closed. Ending at the first break keeps it from swallowing the remaining
    // lines as one record.
    if (inQuotes && firstBreakInQuotes >= 0) return {firstBreakInQuotes, firstBreakInQuotes + 1};
    return {n, n};
}
}  // namespace

// Covers LF, VT, FF and CR, then NEL and the Unicode line and paragraph separators. CR and LF
// count separately, so CRLF is two breaks.
bool DictionaryCsv::isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Quotes switch the quoted state wherever they stand and are dropped, so `a"b"c` gives `abc`; a
// doubled quote inside quotes gives one quote character. There is always at least one field, and a
// trailing comma adds an empty one.
QStringList DictionaryCsv::parseCSVLine(QStringView record) {
    QStringList fields;
    QString field;
    bool inQuotes = false;
    const qsizetype n = record.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = record[i];
        if (c == u'"') {
            if (!inQuotes) {
                inQuotes = true;
            } else if (i + 1 < n && record[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == u',' && !inQuotes) {
            fields << std::exchange(field, {});
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

QStringList DictionaryCsv::records(QStringView text) {
    // The first line is the header, whatever it holds.
    qsizetype start = 0;
    while (start < text.size() && !isLineBreak(text[start])) ++start;
    // A header with no line break after it means there are no records.
    if (start >= text.size()) return {};
    ++start;
    QStringList out;
    while (start < text.size()) {
        // With CRLF the LF left over from the previous line comes out as an empty record;
        // parseCSVContent passes over these without counting them. The next start always lies
        // beyond the current one, so the loop ends.
        const auto [end, next] = recordEnd(text, start);
        out << text.mid(start, end - start).toString();
        start = next;
    }
    return out;
}

// Splits at the bars, trims, and drops empty and repeated terms, keeping first-seen order: `Teh|
// tehe |Teh` gives `Teh`, `tehe`. Comparison is case-sensitive.
QStringList DictionaryCsv::conflictTerms(const QString& searchTerms) {
    QStringList terms;
    QSet<QString> seen;
    const QStringView all(searchTerms);
    qsizetype from = 0;
    while (from <= all.size()) {
        qsizetype bar = all.indexOf(u'|', from);
        if (bar < 0) bar = all.size();
        const QStringView piece = all.mid(from, bar - from);
        from = bar + 1;
        qsizetype b = 0, e = piece.size();
        while (b < e && (piece[b] == u' ' || piece[b] == u'\t')) ++b;
        while (e > b && (piece[e - 1] == u' ' || piece[e - 1] == u'\t')) --e;
        if (b == e) continue;
        QString term = piece.mid(b, e - b).toString();
        if (seen.contains(term)) continue;
        seen.insert(term);
        terms << std::move(term);
    }
    return terms;
}

// Builds a whole index for one item; for many items, build one ConflictIndex and reuse it, as
// parseCSVContent does.
QList<ImportConflict> DictionaryCsv::detectConflicts(const ImportItem& item, const QList<WordReplacement>& existing) {
    return ConflictIndex(existing).conflictsOf(item);
}

// A rule's position in rules_ is its key everywhere: terms_ runs parallel to it and both maps hold
// positions, so the three must stay in step.
DictionaryCsv::ConflictIndex::ConflictIndex(QList<WordReplacement> existing) : rules_(std::move(existing)) {
    terms_.reserve(rules_.size());
    for (qsizetype i = 0; i < rules_.size(); ++i) {
        terms_ << conflictTerms(rules_.at(i).searchTerms);
        for (const QString& term : std::as_const(terms_.last())) rulesByTerm_[term] << i;
        rulesBySearchTerms_[rules_.at(i).searchTerms] << i;
    }
}

QList<ImportConflict> DictionaryCsv::ConflictIndex::conflictsOf(const ImportItem& item) const {
    QList<ImportConflict> conflicts;
    const QStringList importList = conflictTerms(item.searchTerms);
    // Every rule that conflicts shares a term, or is a duplicate (which may have none,
    // as "|" has not).
    QList<qsizetype> candidates;
    for (const QString& term : importList) {
        const auto it = rulesByTerm_.constFind(term);
        if (it != rulesByTerm_.cend()) candidates << it.value();
    }
    if (const auto it = rulesBySearchTerms_.constFind(item.searchTerms); it != rulesBySearchTerms_.cend())
        candidates << it.value();
    if (candidates.isEmpty()) return conflicts;
    // A rule sharing two terms with the item was added twice. Sorting brings the repeats together
    // for unique, and makes the conflicts follow the order of the existing rules.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    const QSet<QString> importTerms(importList.begin(), importList.end());
    for (const qsizetype i : std::as_const(candidates)) {
        const WordReplacement& rule = rules_.at(i);
        // A duplicate needs the raw term text to be equal too: `tehe|Teh` against `Teh|tehe` with
        // the same replacement is reported as an overlap. The continue keeps a duplicate from
        // being reported a second time as one.
        if (rule.searchTerms == item.searchTerms && rule.replacement == item.replacement) {
            conflicts << ImportConflict{ConflictType::exactDuplicate, item, rule, importList};
            continue;
        }
        QStringList shared;
        for (const QString& term : terms_.at(i))
            if (importTerms.contains(term)) shared << term;
        if (!shared.isEmpty()) conflicts << ImportConflict{ConflictType::overlappingTerms, item, rule, shared};
    }
    return conflicts;
}

// Conflicts are sought against `existing` alone, so two clashing records within the same text are
// not reported. On cancellation the result holds what was parsed so far and the final progress
// call is not made.
CSVParseResult DictionaryCsv::parseCSVContent(QStringView text, const QList<WordReplacement>& existing,
                                              const std::atomic<bool>* cancelled, const Progress& progress) {
    CSVParseResult result;
    const ConflictIndex index(existing);
    const QStringList all = records(text);
    const qsizetype total = all.size();
    // Reports about every hundredth of the work: 1000 records give a step of 10, while fewer than
    // 200 give a step of 1. The lower bound also keeps the modulo below from dividing by zero.
    const qsizetype step = std::max<qsizetype>(1, total / 100);
    if (progress) progress(0, total);
    for (qsizetype n = 0; n < total; ++n) {
        if (progress && n > 0 && n % step == 0) progress(n, total);
        if (cancelled && cancelled->load(std::memory_order_relaxed)) return result;
        const QString record = trimmedSpacesAndTabs(all.at(n));
        if (record.isEmpty()) continue;
        const QStringList fields = parseCSVLine(record);
        if (fields.size() < 2) {
            ++result.skippedCount;
            continue;
        }
        ImportItem item;
        // Trimming happens after the quotes are gone, so quoting does not preserve outer spaces:
        // `" a "` becomes `a`.
        item.searchTerms = trimmedSpacesAndTabs(fields[0]);
        item.replacement = trimmedSpacesAndTabs(fields[1]);
        if (item.searchTerms.isEmpty() || item.replacement.isEmpty()) {
            ++result.skippedCount;
            continue;
        }
        if (fields.size() >= 3) {
            // Matched without regard to case; an unknown value leaves the item's default spacing
            // and does not reject the record.
            const QString spacing = trimmedSpacesAndTabs(fields[2]).toLower();
            for (SpacingOption option : SpacingOptions::allCases())
                if (SpacingOptions::rawValue(option).toLower() == spacing) {
                    item.spacingOption = option;
                    break;
                }
        }
        if (fields.size() >= 4) {
            const QString enabled = trimmedSpacesAndTabs(fields[3]);
            const QString lower = enabled.toLower();
            // An empty field counts as enabled, and any text other than true, yes or 1 as
            // disabled. Without this column the item keeps its default.
            item.isEnabled = enabled.isEmpty() || lower == u"true" || lower == u"yes" || enabled == u"1";
        }
        item.type = QStringLiteral("general");
        if (fields.size() >= 5) {
            const QString type = trimmedSpacesAndTabs(fields[4]);
            // Any casing of general is stored as `general`, while other types keep their own
            // casing.
            if (!type.isEmpty() && type.toLower() != u"general") item.type = type;
        }
        result.conflicts << index.conflictsOf(item);
        result.validItems << item;
    }
    if (progress) progress(total, total);
    return result;
}

// `say "hi"` becomes `"say ""hi"""`, which parseCSVLine reads back unchanged, commas and line
// breaks included.
QString DictionaryCsv::quoted(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The first five columns are in the order parseCSVContent reads them; the creation time, converted
// to `zone`, is a sixth that import ignores. A rule without a type is written as general.
QString DictionaryCsv::exportText(const QList<WordReplacement>& rules, const QTimeZone& zone) {
    QString out = kExportHeader + QLatin1Char('\n');
    const QLocale c = QLocale::c();  // Western digits, 24-hour clock whatever the user's locale
    for (const WordReplacement& rule : rules) {
        out += quoted(rule.searchTerms) + QLatin1Char(',') + quoted(rule.replacement) + QLatin1Char(',') +
               SpacingOptions::rawValue(rule.spacingOption) + QLatin1Char(',') +
               (rule.isEnabled ? QLatin1String("true") : QLatin1String("false")) + QLatin1Char(',') +
               quoted(rule.type.value_or(QStringLiteral("general"))) + QLatin1Char(',') +
               c.toString(rule.createdAt.toTimeZone(zone), QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n');
    }
    return out;
}

// No field here holds a comma or a double quote, so none needs quoting. The last record has no
// line break after it, which recordEnd accepts as the end of the text.
QString DictionaryCsv::sampleText() {
    return kSampleHeader + QStringLiteral(
                               "\nHelo|Helloo|heloo,Hello,keep,true,general"
                               "\ndollar,$,trimLeft,true,general"
                               "\nunderscore,_,trimBoth,true,general"
                               "\nTeh|tehe,The,keep,true,general"
                               "\ndont,don't,keep,true,general"
                               "\ncant,can't,keep,true,general"
                               "\nwont,won't,keep,true,general"
                               "\nDr,Doctor,keep,true,general"
                               "\netc,et cetera,keep,true,general"
                               "\nbtw,by the way,keep,true,general");
}
