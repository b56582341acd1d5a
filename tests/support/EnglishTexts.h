// The English a German interface still shows. Walks what a window shows a user (title, labels,
// buttons, fields' hints, drop-downs' and lists' entries, menus, tooltips) and names every text
// that is English: a text of the English table that German says otherwise, a raw key, or a word
// no German text of the table holds. Data the view shows (names, transcripts, sound names) is
// the caller's to name; `namedWords()` are the few words every language keeps.
#pragma once
#include "catalogs/Language.h"
#include "catalogs/ProfessionService.h"
#include "catalogs/StyleManager.h"
#include "catalogs/ToneService.h"
#include "screen/ScreenIntelligenceSettings.h"
#include "settings/SettingsRow.h"
#include "support/GermanInterface.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

namespace testing_support {

// Words every language shows as they are: the product's name, key names, units and formats.
inline const QSet<QString>& namedWords() {
    static const QSet<QString> words{
        QStringLiteral("wispertail"),
        // keys as the keyboard names them
        QStringLiteral("ctrl"), QStringLiteral("control"), QStringLiteral("shift"), QStringLiteral("alt"),
        QStringLiteral("super"), QStringLiteral("fn"), QStringLiteral("esc"), QStringLiteral("tab"),
        QStringLiteral("caps"), QStringLiteral("lock"), QStringLiteral("right"), QStringLiteral("left"),
        QStringLiteral("space"), QStringLiteral("enter"), QStringLiteral("return"), QStringLiteral("meta"),
        QStringLiteral("backspace"), QStringLiteral("delete"), QStringLiteral("home"), QStringLiteral("end"),
        // units and file formats
        QStringLiteral("ms"), QStringLiteral("db"), QStringLiteral("hz"), QStringLiteral("khz"), QStringLiteral("kb"),
        QStringLiteral("mb"), QStringLiteral("gb"), QStringLiteral("ch"), QStringLiteral("csv"), QStringLiteral("wav"), QStringLiteral("json"),
        QStringLiteral("url"), QStringLiteral("api"), QStringLiteral("ki"), QStringLiteral("ok"),
    };
    return words;
}

// The catalogues' own entries, shown as the catalogue names them: languages and their accents,
// the built-in styles and professions, sound names.
inline QStringList catalogueData() {
    QStringList data;
    for (const Language& l : LanguageCatalog::builtInLanguages()) {
        data << l.displayName() << (l.name.left(1).toUpper() + l.name.mid(1));
        for (const LanguageAccent& a : l.accents.value_or(QList<LanguageAccent>{})) data << a.name << a.region;
    }
    for (const Style& s : StyleManager::builtInStyles()) data << s.name << s.instruction;
    for (const Profession& p : ProfessionService::defaultProfessions()) data << p.label;
    for (const ToneGroup& g : ToneService::builtInGroups()) {
        data << g.label;
        for (const ToneItem& t : g.items) data << t.label << t.description;
    }
    data << ScreenIntelligenceSettings::kSuccessSounds << ScreenIntelligenceSettings::kErrorSounds;
    data.removeAll(QString());
    data.removeDuplicates();
    return data;
}

inline QString plainText(const QString& text, Qt::TextFormat format) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText();
}

// Every entry of `menu` and of the menus under it.
inline QStringList menuTexts(const QMenu* menu) {
    QStringList out{menu->title()};
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible()) continue;
        out << action->text() << action->toolTip();
        if (const QMenu* sub = action->menu()) out << menuTexts(sub);
    }
    return out;
}

// What `root` shows a user, each text once, trimmed.
inline QStringList shownTexts(const QWidget* root) {
    QStringList out{root->windowTitle()};
    QList<const QWidget*> widgets{root};
    for (const QWidget* w : root->findChildren<QWidget*>()) widgets << w;
    for (const QWidget* w : widgets) {
        if (w != root && !w->isVisibleTo(root)) continue;
        if (w->isWindow() && w != root) out << w->windowTitle();
        if (auto* l = qobject_cast<const QLabel*>(w)) out << plainText(l->text(), l->textFormat());
        if (auto* r = qobject_cast<const SettingsRow*>(w)) out << r->shownLabel();  // painted
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
            out << b->text();
            if (auto* p = qobject_cast<const QPushButton*>(b); p && p->menu()) out << menuTexts(p->menu());
            if (auto* t = qobject_cast<const QToolButton*>(b); t && t->menu()) out << menuTexts(t->menu());
        }
        if (auto* f = qobject_cast<const QLineEdit*>(w); f && f->text().isEmpty()) out << f->placeholderText();
        if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) {
            if (e->toPlainText().isEmpty()) out << e->placeholderText();
            else if (e->isReadOnly()) out << e->toPlainText();
        }
        if (auto* e = qobject_cast<const QTextEdit*>(w)) {
            if (e->toPlainText().isEmpty()) out << e->placeholderText();
            else if (e->isReadOnly()) out << e->toPlainText();
        }
        if (auto* c = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        if (auto* g = qobject_cast<const QGroupBox*>(w)) out << g->title();
        if (auto* t = qobject_cast<const QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) out << t->tabText(i) << t->tabToolTip(i);
        if (auto* v = qobject_cast<const QAbstractItemView*>(w); v && v->model())
            for (int r = 0; r < v->model()->rowCount(v->rootIndex()); ++r)
                for (int c = 0; c < v->model()->columnCount(v->rootIndex()); ++c)
                    out << v->model()->index(r, c, v->rootIndex()).data(Qt::DisplayRole).toString();
        out << w->toolTip();
        for (const QAction* a : w->actions())
            if (!a->isSeparator()) out << a->text();
    }
    QStringList texts;
    for (const QString& t : out)
        if (!t.trimmed().isEmpty()) texts << t.trimmed();
    texts.removeDuplicates();
    return texts;
}

// Among `texts`, the English ones, each with the reason; empty when all read as German.
// `data` are texts the view shows as they are (names, transcripts): skipped where they stand.
inline QStringList englishTexts(const QStringList& texts, QStringList data = {}) {
    static const QRegularExpression wordPattern(QStringLiteral("[^\\W\\d_]+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression address(QStringLiteral("(https?://|www\\.)\\S+|[\\w.+-]+@[\\w.-]+"));
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+|@|lld|ld|d|s)"));
    static const auto tables = [] {
        struct Tables {
            QSet<QString> english;  // what the English table says where German says otherwise
            QSet<QString> keys;     // the raw keys
            QSet<QString> germanWords;
        } t;
        const StringsTable en = stringsTable(QStringLiteral("en")), de = stringsTable(QStringLiteral("de"));
        for (auto it = de.cbegin(); it != de.cend(); ++it) {
            for (const auto& m : wordPattern.globalMatch(QString(it.value()).remove(placeholder)))
                t.germanWords.insert(m.captured().toLower());
            const QString english = en.value(it.key());
            if (english.trimmed() != it.value().trimmed()) t.english.insert(english.trimmed());
            if (it.key().trimmed() != it.value().trimmed()) t.keys.insert(it.key().trimmed());
        }
        // A text German says as well is German where it shows.
        for (auto it = de.cbegin(); it != de.cend(); ++it) {
            t.english.remove(it.value().trimmed());
            t.keys.remove(it.value().trimmed());
        }
        t.english.remove(QString());
        return t;
    }();
    std::sort(data.begin(), data.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList wrong;
    for (const QString& shown : texts) {
        const QString text = shown.trimmed();
        if (text.isEmpty() || data.contains(text)) continue;
        if (tables.english.contains(text)) {
            wrong << QStringLiteral("English: \"%1\"").arg(text);
            continue;
        }
        if (tables.keys.contains(text)) {
            wrong << QStringLiteral("raw key: \"%1\"").arg(text);
            continue;
        }
        QString rest = text;
        // Data stands as whole words: "Funk" the sound is no part of "Funktionen".
        for (const QString& d : data)
            if (!d.isEmpty())
                rest.replace(QRegularExpression(QStringLiteral("(?<!\\w)%1(?!\\w)").arg(QRegularExpression::escape(d)),
                                                QRegularExpression::UseUnicodePropertiesOption),
                             QStringLiteral(" "));
        rest.remove(address);
        QStringList foreign;
        for (const auto& m : wordPattern.globalMatch(rest)) {
            const QString word = m.captured();
            const QString lower = word.toLower();
            if (tables.germanWords.contains(lower) || namedWords().contains(lower)) continue;
            // Single letters and a key's or unit's capitals ("A", "F5", "PCM") read alike everywhere.
            if (word.size() < 2 || (word.size() <= 4 && word == word.toUpper())) continue;
            foreign << word;
        }
        foreign.removeDuplicates();
        if (!foreign.isEmpty())
            wrong << QStringLiteral("not German: \"%1\" (%2)").arg(text, foreign.join(QStringLiteral(", ")));
    }
    return wrong;
}

inline QStringList englishTextsIn(const QWidget* root, const QStringList& data = {}) {
    return englishTexts(shownTexts(root), data);
}

}  // namespace testing_support
