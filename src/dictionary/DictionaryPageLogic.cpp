/*
 * Turns rules, counts and sync state into what a dictionary page shows, without keeping any state
 * between calls. For paging, filtered gives the matching rules, their count goes to clampedPage to
 * get a valid page, and pageOf cuts out that slice. Page numbers count from 0 throughout, and only
 * pageLabel adds one for display. Status, paging and spacing labels go through the localization
 * service, while the spacing examples are fixed text.
 */
#include "dictionary/DictionaryPageLogic.h"

#include "app/LocalizationService.h"

#include <QLocale>

namespace DictionaryPageLogic {
namespace {
QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }
}  // namespace

QList<WordReplacement> filtered(const QList<WordReplacement>& rules, const QString& searchText) {
    if (searchText.isEmpty()) return rules;
    QList<WordReplacement> out;
    // The terms are searched as one joined string, so "b|c" finds a rule stored as "a|b|c".
    for (const WordReplacement& rule : rules)
        if (rule.searchTerms.contains(searchText, Qt::CaseInsensitive) ||
            rule.replacement.contains(searchText, Qt::CaseInsensitive))
            out << rule;
    return out;
}

int totalPages(int filteredCount) {
    if (filteredCount <= 0) return 1;
    // Rounds up: if a page held 10 rules, 21 of them would give (21 + 9) / 10 = 3 pages. An empty
    // list still counts as one page, so the label has a total to show.
    return (filteredCount + kItemsPerPage - 1) / kItemsPerPage;
}

QList<WordReplacement> pageOf(const QList<WordReplacement>& rules, int currentPage) {
    // Widened before multiplying, so a large page number cannot overflow an int. A page out of
    // range gives an empty list, not the nearest page.
    const qsizetype start = qsizetype(currentPage) * kItemsPerPage;
    if (currentPage < 0 || start >= rules.size()) return {};
    return rules.mid(start, qMin<qsizetype>(kItemsPerPage, rules.size() - start));
}

int clampedPage(int currentPage, int filteredCount) {
    const int pages = totalPages(filteredCount);
    // When a deletion or a narrower search shrinks the list from 3 pages to 2, page 2 becomes page
    // 1, the new last one.
    if (currentPage >= pages) return pages - 1;
    return qMax(0, currentPage);
}

QString pageLabel(int currentPage, int pages) {
    return tr_(QStringLiteral("Page %1 of %2")).arg(currentPage + 1).arg(pages);
}

QString searchPlaceholder(int totalRules) {
    return LocalizationService::shared().localizedCount(QStringLiteral("search_rules_placeholder"), totalRules,
                                                        QStringLiteral("Search %1 rule"), QStringLiteral("Search %1 rules"));
}

QString formatLastSyncDate(const QDateTime& date, const QDateTime& now) {
    const qint64 s = date.secsTo(now);
    auto unit = [](qint64 n, const char* word) {
        // The English text already has its number and plural filled in, so it serves as both the
        // singular and the plural fallback below.
        const QString english = QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(word)).arg(n == 1 ? "" : "s");
        return LocalizationService::shared().localizedCount(QStringLiteral("synced_%1s_ago").arg(QLatin1String(word)), n,
                                                            english, english);
    };
    // A date later than `now` gives a negative difference and also reads as just now.
    if (s < 60) return tr_(QStringLiteral("Just now"));
    // Division drops the remainder: 119 seconds show as 1 minute and 7199 as 1 hour.
    if (s < 3600) return unit(s / 60, "minute");
    if (s < 86400) return unit(s / 3600, "hour");
    const QLocale locale;
    return locale.toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString syncStatusText(SyncStatus status, const std::optional<QDateTime>& lastSyncDate, const QString& errorMessage,
                       const QDateTime& now) {
    switch (status) {
    case SyncStatus::never: return tr_(QStringLiteral("Not synced yet"));
    case SyncStatus::inProgress: return tr_(QStringLiteral("Syncing..."));
    case SyncStatus::success:
        return lastSyncDate ? tr_(QStringLiteral("Last synced: ")) + formatLastSyncDate(*lastSyncDate, now)
                            : tr_(QStringLiteral("Synced successfully"));
    case SyncStatus::failed:
        return errorMessage.isEmpty() ? tr_(QStringLiteral("Sync failed - Retry"))
                                      : tr_(QStringLiteral("Sync failed: ")) + errorMessage;
    }
    // Reached only with a value outside the enumerators, since each case above returns.
    return {};
}

QString typeDisplayName(const QString& type) {
    // Works on a copy, as replace changes the string in place. "proper_noun" becomes "Proper
    // Noun", and a double underscore leaves two spaces.
    QStringList words = QString(type).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QString spacingLabel(SpacingOption option) {
    switch (option) {
    case SpacingOption::keepSpaces: return tr_(QStringLiteral("Keep spacing"));
    case SpacingOption::trimLeft: return tr_(QStringLiteral("Trim leading space"));
    case SpacingOption::trimRight: return tr_(QStringLiteral("Trim trailing space"));
    case SpacingOption::trimBoth: return tr_(QStringLiteral("Trim both spaces"));
    }
    return {};
}

QString spacingExample(SpacingOption option) {
    switch (option) {
    case SpacingOption::keepSpaces: return QStringLiteral("\"hello underscore there\" \u2192 \"hello _ there\"");
    case SpacingOption::trimLeft: return QStringLiteral("\"dollar 50\" \u2192 \"dollar$ 50\"");
    case SpacingOption::trimRight: return QStringLiteral("\"dollar 50\" \u2192 \"dollar $50\"");
    case SpacingOption::trimBoth: return QStringLiteral("\"hello underscore there\" \u2192 \"hello_there\"");
    }
    return {};
}

// Strips less than QString::trimmed, which would also remove line breaks. Text made only of blanks
// comes back empty.
QString trimSpacesAndTabs(const QString& text) {
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

Preview preview(const QString& searchTerms) {
    // Empty pieces are skipped before counting, so "a||b" gives two chips. With "a|b|c|d|e" the
    // chips are a, b and c, and `more` is 2.
    const QStringList pieces = searchTerms.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    Preview p;
    for (qsizetype i = 0; i < pieces.size() && i < 3; ++i) p.chips << trimSpacesAndTabs(pieces.at(i));
    p.more = int(qMax<qsizetype>(0, pieces.size() - 3));
    return p;
}

RowChips rowChips(const WordReplacement& rule) {
    // Uses the rule's own split into terms, unlike preview, which splits raw text.
    const QStringList terms = rule.searchTermsArray();
    RowChips c;
    c.terms = terms.mid(0, 3);
    c.more = int(qMax<qsizetype>(0, terms.size() - 3));
    return c;
}

QString helpTitle(const std::optional<QString>& videoTitle) {
    if (!videoTitle) return tr_(QStringLiteral("Help"));
    // Each "Dictionary" in this exact case is removed before trimming, so "Dictionary Tips"
    // becomes "Tips".
    return trimSpacesAndTabs(QString(*videoTitle).remove(QStringLiteral("Dictionary"), Qt::CaseSensitive));
}

}  // namespace DictionaryPageLogic
