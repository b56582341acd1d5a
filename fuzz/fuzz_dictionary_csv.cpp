// The dictionary's outside data: the first byte picks the CSV reader or the stored
// rule list, the rest is its input. Whatever the CSV reader reads, the export
// writes so that it reads back the same; a stored list that decodes encodes to
// itself.
#include "FuzzSupport.h"
#include "dictionary/DictionaryCsv.h"
#include "dictionary/WordReplacement.h"

FUZZ_INITIALIZE

namespace {
QList<WordReplacement> rulesOf(const QList<ImportItem>& items) {
    QList<WordReplacement> rules;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());
    for (const ImportItem& i : items) {
        WordReplacement r = WordReplacement::make(i.searchTerms, i.replacement, i.spacingOption, i.type, when);
        r.isEnabled = i.isEnabled;
        rules << r;
    }
    return rules;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        const QString text = QString::fromUtf8(input);
        // Conflicts are checked against rules made from the same text's records.
        const CSVParseResult first = DictionaryCsv::parseCSVContent(text, {});
        FUZZ_CHECK(first.skippedCount >= 0 && first.conflicts.isEmpty());
        for (const ImportItem& i : first.validItems) {
            FUZZ_CHECK(!i.searchTerms.isEmpty() && !i.replacement.isEmpty() && i.type.has_value());
            FUZZ_CHECK(!DictionaryCsv::detectConflicts(i, rulesOf({i})).isEmpty());
        }
        const QList<WordReplacement> rules = rulesOf(first.validItems);
        const CSVParseResult again = DictionaryCsv::parseCSVContent(DictionaryCsv::exportText(rules, QTimeZone::utc()), {});
        FUZZ_CHECK(again.validItems == first.validItems);
        FUZZ_CHECK(again.skippedCount == 0);
        // Every record of the export conflicts with the rule it came from.
        const CSVParseResult against = DictionaryCsv::parseCSVContent(DictionaryCsv::exportText(rules), rules);
        FUZZ_CHECK(against.conflicts.size() >= against.validItems.size());
        // An empty piece is no term: no clash rests on one, and an overlap names a term.
        for (const ImportConflict& c : against.conflicts) {
            FUZZ_CHECK(!c.conflictingTerms.contains(QString()));
            FUZZ_CHECK(c.type == ConflictType::exactDuplicate || !c.conflictingTerms.isEmpty());
        }
    } else {
        const StoredReplacements::Decoded decoded = StoredReplacements::decode(input);
        FUZZ_CHECK(decoded.ok() == (decoded.unreadable == 0 && decoded.error.isEmpty()));
        const StoredReplacements::Decoded back = StoredReplacements::decode(StoredReplacements::encode(decoded.rules));
        FUZZ_CHECK(back.ok());
        FUZZ_CHECK(back.rules == decoded.rules);
    }
    return 0;
}
