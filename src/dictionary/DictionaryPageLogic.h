#pragma once
#include "dictionary/WordReplacement.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the Dictionary page and its sheets compute from the rules, apart from
// any widget, so it can be checked on its own.
namespace DictionaryPageLogic {
inline constexpr int kItemsPerPage = 10;

// Rules whose joined terms or replacement hold `searchText`, ignoring case; all
// of them for an empty search. The text is used as typed.
QList<WordReplacement> filtered(const QList<WordReplacement>& rules, const QString& searchText);
// At least 1.
int totalPages(int filteredCount);
QList<WordReplacement> pageOf(const QList<WordReplacement>& filtered, int currentPage);
// The page after the list changed: the last one when the shown one is gone.
int clampedPage(int currentPage, int filteredCount);

QString pageLabel(int currentPage, int totalPages);
QString searchPlaceholder(int totalRules);

// The bottom status line.
QString syncStatusText(SyncStatus status, const std::optional<QDateTime>& lastSyncDate,
                       const QString& errorMessage, const QDateTime& now);
QString formatLastSyncDate(const QDateTime& date, const QDateTime& now);

// "proper_noun" and "PROPER_NOUN" read "Proper Noun".
QString typeDisplayName(const QString& type);

// The spacing labels and example lines of the editor and the cards.
QString spacingLabel(SpacingOption option);
QString spacingExample(SpacingOption option);

// The editor's preview: the first three pieces (empty pieces dropped, each
// trimmed of spaces and tabs) and the count of the rest.
struct Preview {
    QStringList chips;
    int more = 0;
};
Preview preview(const QString& searchTerms);
// Spaces and tabs off both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text);

// The row's chips: at most three terms and the count of the rest.
struct RowChips {
    QStringList terms;
    int more = 0;
};
RowChips rowChips(const WordReplacement& rule);

// The help modal's header: the video's title without "Dictionary", else "Help".
QString helpTitle(const std::optional<QString>& videoTitle);
}  // namespace DictionaryPageLogic
