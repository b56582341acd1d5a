/*
 * Turns the text of a localisation table into a hash. parse() drives a Reader, whose position
 * moves only forward: space and comments are skipped before each part, then key, equals sign and
 * value are taken in turn. When a part is missing, reading resumes after the next semicolon, so
 * one bad entry does not cost the whole table.
 */
#include "app/StringsFile.h"

#include <QFile>

namespace StringsFile {
namespace {
struct Reader {
    const QString& s;
    qsizetype i = 0;

    void skipSpaceAndComments() {
        while (i < s.size()) {
            if (s.at(i).isSpace()) {
                ++i;
            } else if (s.mid(i, 2) == "/*") {
                const qsizetype end = s.indexOf("*/", i + 2);
                // A comment that is never closed swallows the rest of the text.
                i = end < 0 ? s.size() : end + 2;
            } else if (s.mid(i, 2) == "//") {
                const qsizetype end = s.indexOf('\n', i);
                i = end < 0 ? s.size() : end + 1;
            } else {
                return;
            }
        }
    }

    // Without an opening quote the position stays put. When the closing quote is missing, the text
    // is used up and `out` stays unchanged.
    bool readQuoted(QString* out) {
        if (i >= s.size() || s.at(i) != '"') return false;
        ++i;
        QString value;
        while (i < s.size()) {
            const QChar c = s.at(i++);
            if (c == '"') {
                *out = value;
                return true;
            }
            if (c == '\\' && i < s.size()) {
                const QChar e = s.at(i++);
                if (e == 'n') value += '\n';
                else if (e == 't') value += '\t';
                else if (e == 'r') value += '\r';
                else value += e;
            } else {
                value += c;
            }
        }
        return false;
    }

    void skipToNextEntry() {
        // Ends at least one character further on, or at the end of the text, so parse() cannot
        // loop on the same spot.
        const qsizetype end = s.indexOf(';', i);
        i = end < 0 ? s.size() : end + 1;
    }
};
}  // namespace

QHash<QString, QString> parse(const QString& text) {
    QHash<QString, QString> table;
    Reader r{text};
    for (;;) {
        r.skipSpaceAndComments();
        if (r.i >= text.size()) break;
        QString key, value;
        if (!r.readQuoted(&key)) {
            r.skipToNextEntry();
            continue;
        }
        r.skipSpaceAndComments();
        if (r.i >= text.size() || text.at(r.i) != '=') {
            r.skipToNextEntry();
            continue;
        }
        ++r.i;
        r.skipSpaceAndComments();
        if (!r.readQuoted(&value)) {
            r.skipToNextEntry();
            continue;
        }
        r.skipSpaceAndComments();
        // The closing semicolon may be missing; the entry counts all the same.
        if (r.i < text.size() && text.at(r.i) == ';') ++r.i;
        // A key that occurs twice keeps its last value.
        table.insert(key, value);
    }
    return table;
}

QHash<QString, QString> load(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty table, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return parse(QString::fromUtf8(file.readAll()));
}
}  // namespace StringsFile
