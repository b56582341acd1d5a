/*
 * Splits a rule's search text into terms, hashes rules, and turns a rule list into compact JSON
 * and back. Encoding writes one object per rule, with the spacing as a fixed string and dates as
 * seconds from a common reference date. Decoding takes the array element by element: a rule that
 * passes every check joins the result, another is counted and skipped. Both directions share the
 * raw-value and date functions, so they must stay in step.
 */
#include "dictionary/WordReplacement.h"

#include "platform/CheckedNumber.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <cmath>

// WordReplacementEditModal fills its spacing picker in this order and uses a value's position here
// as the row to select.
const QList<SpacingOption>& SpacingOptions::allCases() {
    static const QList<SpacingOption> all{SpacingOption::keepSpaces, SpacingOption::trimLeft,
                                          SpacingOption::trimRight, SpacingOption::trimBoth};
    return all;
}

// encodeRule stores these strings and decodeRule rejects a rule with any other spelling, so
// renaming one makes lists already stored unreadable.
QString SpacingOptions::rawValue(SpacingOption option) {
    switch (option) {
    case SpacingOption::keepSpaces: return QStringLiteral("keep");
    case SpacingOption::trimLeft: return QStringLiteral("trimLeft");
    case SpacingOption::trimRight: return QStringLiteral("trimRight");
    case SpacingOption::trimBoth: return QStringLiteral("trimBoth");
    }
    return QStringLiteral("keep");
}

std::optional<SpacingOption> SpacingOptions::fromRawValue(const QString& raw) {
    // Searching through rawValue keeps the names in one place; the comparison is exact, so "Keep"
    // gives nullopt.
    for (SpacingOption option : allCases())
        if (rawValue(option) == raw) return option;
    return std::nullopt;
}

QString SyncStatuses::rawValue(SyncStatus status) {
    switch (status) {
    case SyncStatus::success: return QStringLiteral("success");
    case SyncStatus::failed: return QStringLiteral("failed");
    case SyncStatus::inProgress: return QStringLiteral("inProgress");
    case SyncStatus::never: return QStringLiteral("never");
    }
    return QStringLiteral("never");
}

std::optional<SyncStatus> SyncStatuses::fromRawValue(const QString& raw) {
    // This list is separate from the switch in rawValue: a status added only there could be
    // written but not read back.
    for (SyncStatus s : {SyncStatus::success, SyncStatus::failed, SyncStatus::inProgress, SyncStatus::never})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

WordReplacement WordReplacement::make(QString searchTerms, QString replacement, SpacingOption spacing,
                                      std::optional<QString> type, const QDateTime& now) {
    WordReplacement rule;
    rule.id = QUuid::createUuid();
    rule.searchTerms = std::move(searchTerms);
    rule.replacement = std::move(replacement);
    rule.isEnabled = true;
    rule.createdAt = now;
    rule.updatedAt = now;
    rule.spacingOption = spacing;
    rule.type = std::move(type);
    return rule;
}

// For "Helo| helo ||\t" the split yields "Helo", " helo " and the tab, dropping the empty piece
// between the bars; trimming then gives "Helo", "helo" and an empty term.
QStringList WordReplacement::termsOf(const QString& searchTerms) {
    QStringList terms;
    for (const QString& piece : searchTerms.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        qsizetype b = 0, e = piece.size();
        while (b < e && (piece.at(b) == u' ' || piece.at(b) == u'\t')) ++b;
        while (e > b && (piece.at(e - 1) == u' ' || piece.at(e - 1) == u'\t')) --e;
        terms << piece.mid(b, e - b);
    }
    return terms;
}

// Mixes in the same fields that the defaulted operator== compares, because equal rules must have
// equal hashes for use in a QHash or QSet.
size_t qHash(const WordReplacement& r, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, r.id);
    seed = combine(seed, r.searchTerms);
    seed = combine(seed, r.replacement);
    seed = combine(seed, r.isEnabled);
    seed = combine(seed, r.createdAt);
    seed = combine(seed, r.updatedAt);
    seed = combine(seed, int(r.spacingOption));
    // Hashing the presence first tells a rule without a type apart from one whose type is an empty
    // string.
    seed = combine(seed, r.type.has_value());
    if (r.type) seed = combine(seed, *r.type);
    return seed;
}

namespace {
const QDateTime& referenceDate() {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}

QJsonObject encodeRule(const WordReplacement& r) {
    QJsonObject o{{"id", r.id.toString(QUuid::WithoutBraces).toUpper()},
                  {"searchTerms", r.searchTerms},
                  {"replacement", r.replacement},
                  {"isEnabled", r.isEnabled},
                  {"createdAt", StoredReplacements::referenceSeconds(r.createdAt)},
                  {"updatedAt", StoredReplacements::referenceSeconds(r.updatedAt)},
                  {"spacingOption", SpacingOptions::rawValue(r.spacingOption)}};
    // The key is left out when there is no type; decodeRule reads a missing key and a null alike
    // as no type.
    if (r.type) o.insert("type", *r.type);
    return o;
}

// Empty string: decoded; otherwise why not.
QString decodeRule(const QJsonValue& value, WordReplacement& out) {
    if (!value.isObject()) return QStringLiteral("an element is not an object");
    const QJsonObject o = value.toObject();
    // A missing key yields an undefined value, which fails isString; without that test toString
    // would turn it into an empty string and hide the gap.
    auto text = [&o](const char* key, QString& into) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) return false;
        into = v.toString();
        return true;
    };
    auto date = [&o](const char* key, QDateTime& into) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble()) return false;
        const auto d = StoredReplacements::fromReferenceSeconds(v.toDouble());
        if (!d) return false;
        into = *d;
        return true;
    };
    QString id, spacing;
    if (!text("id", id)) return QStringLiteral("\"id\" is missing or not a string");
    out.id = QUuid::fromString(id);
    if (out.id.isNull()) return QStringLiteral("\"id\" is not a UUID");
    if (!text("searchTerms", out.searchTerms)) return QStringLiteral("\"searchTerms\" is missing or not a string");
    if (!text("replacement", out.replacement)) return QStringLiteral("\"replacement\" is missing or not a string");
    const QJsonValue enabled = o.value(QLatin1String("isEnabled"));
    if (!enabled.isBool()) return QStringLiteral("\"isEnabled\" is missing or not a boolean");
    out.isEnabled = enabled.toBool();
    if (!date("createdAt", out.createdAt)) return QStringLiteral("\"createdAt\" is missing or not a date");
    if (!date("updatedAt", out.updatedAt)) return QStringLiteral("\"updatedAt\" is missing or not a date");
    if (!text("spacingOption", spacing)) return QStringLiteral("\"spacingOption\" is missing or not a string");
    const auto option = SpacingOptions::fromRawValue(spacing);
    if (!option) return QStringLiteral("\"spacingOption\" has the unknown value \"%1\"").arg(spacing);
    out.spacingOption = *option;
    const QJsonValue type = o.value(QLatin1String("type"));
    if (type.isUndefined() || type.isNull()) {
        out.type.reset();
    } else if (type.isString()) {
        out.type = type.toString();
    } else {
        return QStringLiteral("\"type\" is not a string");
    }
    return {};
}
}  // namespace

// For 2001-01-01 00:01:00.500 UTC, msecsTo gives 60500 and the result is 60.5.
double StoredReplacements::referenceSeconds(const QDateTime& date) {
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

// The limit of 1e11 seconds is roughly 3,170 years on either side of 2001, which keeps the
// millisecond count within 1e14, well inside qint64. NaN needs the isfinite test, since it
// compares false with any limit.
std::optional<QDateTime> StoredReplacements::fromReferenceSeconds(double seconds) {
    // Beyond a few hundred thousand years QDateTime cannot follow; such a value is damage.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) return std::nullopt;
    // A decimal fraction of a second can land just beside a whole number once multiplied, so
    // rounding restores the millisecond count that referenceSeconds divided.
    const auto ms = CheckedNumber::exactInteger<qint64>(std::round(seconds * 1000.0));
    if (!ms) return std::nullopt;
    const QDateTime d = referenceDate().addMSecs(*ms);
    if (!d.isValid()) return std::nullopt;
    return d;
}

QByteArray StoredReplacements::encode(const QList<WordReplacement>& rules) {
    QJsonArray list;
    for (const WordReplacement& r : rules) list.append(encodeRule(r));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

StoredReplacements::Decoded StoredReplacements::decode(const QByteArray& data) {
    Decoded out;
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError) {
        out.error = QStringLiteral("not JSON: ") + parse.errorString();
        return out;
    }
    if (!doc.isArray()) {
        out.error = QStringLiteral("not an array of rules");
        return out;
    }
    const QJsonArray list = doc.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A fresh rule for each element: decodeRule fills fields as it goes, so a failure leaves
        // this one half filled and it is discarded.
        WordReplacement rule;
        const QString why = decodeRule(list.at(i), rule);
        if (why.isEmpty()) {
            out.rules << rule;
            continue;
        }
        ++out.unreadable;
        // The first reason is kept while unreadable goes on counting. The index is zero-based, so
        // a bad second element reads "rule 1: ...". The reason is inserted last, so a percent sign
        // in it is not taken for a placeholder.
        if (out.error.isEmpty()) out.error = QStringLiteral("rule %1: %2").arg(i).arg(why);
    }
    return out;
}
