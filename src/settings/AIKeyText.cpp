/*
 * Turns a typed API key into its stored and masked forms and words the list of what is still
 * missing, without keeping any state.
 */
#include "settings/AIKeyText.h"

#include "app/LocalizationService.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {
// The texts of the user-perceived characters.
QStringList characters(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // A letter with a combining accent is one step here, so masking does not split it.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) out << text.mid(start, end - start);
        start = end;
    }
    return out;
}
}  // namespace

namespace AIKeyText {

QString trimmed(const QString& typed) { return typed.trimmed(); }

std::optional<QString> masked(const QString& typed) {
    if (typed.isEmpty()) return std::nullopt;
    const QStringList c = characters(trimmed(typed));
    const qsizetype n = c.size();
    if (n >= 16) {
        // 16 characters give 8 stars; 40 would give 32 and are held at 20, so the mask stays
        // short.
        const qsizetype stars = std::clamp<qsizetype>(n - 8, 4, 20);
        return c.mid(0, 4).join(QString()) + QString(stars, QLatin1Char('*')) + c.mid(n - 4).join(QString());
    }
    if (n >= 4) return c.mid(0, 2).join(QString()) + QStringLiteral("****") + c.mid(n - 2).join(QString());
    // Reached with fewer than 4 characters, also when the text was only blanks.
    return QStringLiteral("****");
}

QString needText(const QStringList& missing) {
    // Whole sentences in the table: the joining words and their order differ by language.
    static const QString forms[] = {QStringLiteral("Need %1"), QStringLiteral("Need %1 & %2"),
                                    QStringLiteral("Need %1, %2 & %3")};
    if (missing.isEmpty()) return QStringLiteral("Need ");
    // Two missing items pick forms[1]; a longer list than three names its first three.
    const QString form = LocalizationService::shared().localizedString(forms[std::min<qsizetype>(missing.size(), 3) - 1]);
    if (missing.size() == 1) return form.arg(missing[0]);
    if (missing.size() == 2) return form.arg(missing[0], missing[1]);
    return form.arg(missing[0], missing[1], missing[2]);
}

}  // namespace AIKeyText
