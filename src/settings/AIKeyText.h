#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The texts the AI pane derives from a key and its configuration.
namespace AIKeyText {
// The key as it is stored, checked and hinted: without blanks and line breaks at its ends.
QString trimmed(const QString& typed);
// The on-screen form of a key; none for an empty text. Whole keys of fewer than 16
// characters never show as 4 + 4.
std::optional<QString> masked(const QString& typed);
// "Need " and the missing items: "A", "A & B" or "A, B & C", in the interface language
// (the items come translated).
QString needText(const QStringList& missing);
}  // namespace AIKeyText
