#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// How whitespace next to a match is treated.
enum class SpacingOption { keepSpaces, trimLeft, trimRight, trimBoth };

namespace SpacingOptions {
// In this order.
const QList<SpacingOption>& allCases();
// "keep", "trimLeft", "trimRight", "trimBoth".
QString rawValue(SpacingOption option);
std::optional<SpacingOption> fromRawValue(const QString& raw);
}  // namespace SpacingOptions

// The state of the last push of the dictionary.
enum class SyncStatus { success, failed, inProgress, never };

namespace SyncStatuses {
QString rawValue(SyncStatus status);
std::optional<SyncStatus> fromRawValue(const QString& raw);
}  // namespace SyncStatuses

// One dictionary rule; `searchTerms` holds the terms separated by "|".
struct WordReplacement {
    QUuid id;
    QString searchTerms;
    QString replacement;
    bool isEnabled = true;
    QDateTime createdAt;
    QDateTime updatedAt;
    SpacingOption spacingOption = SpacingOption::keepSpaces;
    std::optional<QString> type;

    // A new enabled rule with a fresh id, created and updated at `now`.
    static WordReplacement make(QString searchTerms, QString replacement, SpacingOption spacing,
                                std::optional<QString> type, const QDateTime& now);

    // The terms: split at every "|", empty pieces dropped, then each piece trimmed
    // of spaces and tabs (not line breaks). A piece that only the trimming empties
    // stays, as an empty term.
    QStringList searchTermsArray() const { return termsOf(searchTerms); }
    static QStringList termsOf(const QString& searchTerms);

    friend bool operator==(const WordReplacement&, const WordReplacement&) = default;
};
size_t qHash(const WordReplacement& rule, size_t seed = 0);

// The service form of one rule and of the whole dictionary.
struct DictionaryEntry {
    int index = 0;
    QStringList searchTerms;
    QString replacement;
    bool isEnabled = true;
    QString spacingOption;  // the raw value
    std::optional<QString> type;
    friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};
struct DictionarySettings {
    bool isGloballyEnabled = true;
    QList<DictionaryEntry> entries;
    friend bool operator==(const DictionarySettings&, const DictionarySettings&) = default;
};

// The stored form of the rule list: a JSON array, dates as seconds since
// 2001-01-01 00:00:00 UTC.
namespace StoredReplacements {
QByteArray encode(const QList<WordReplacement>& rules);

struct Decoded {
    QList<WordReplacement> rules;  // the readable rules, in stored order
    int unreadable = 0;            // elements that did not decode
    QString error;                 // why the list as a whole is unreadable; empty when it is fine
    bool ok() const { return error.isEmpty(); }
};
// Whole-list reading is strict (one bad element makes the list unreadable); the
// readable elements are still returned, so a damaged list can be salvaged.
Decoded decode(const QByteArray& data);

double referenceSeconds(const QDateTime& date);
std::optional<QDateTime> fromReferenceSeconds(double seconds);
}  // namespace StoredReplacements
