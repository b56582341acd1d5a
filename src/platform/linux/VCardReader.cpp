/*
 * Turns the text of a .vcf file into contacts. read() unfolds the bytes into logical lines,
 * decodes each one and gathers the parsed lines between BEGIN:VCARD and END:VCARD in a Card, which
 * contactOf() then maps to the fields of a contact. Values stay escaped until that step, because
 * it depends on the property whether a semicolon separates components. A line that cannot be
 * decoded or parsed spoils its own card, which is counted as skipped, and the cards around it
 * still come through.
 */
#include "platform/linux/VCardReader.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

namespace VCardReader {
namespace {
using Property = Contact::Property;

struct Parameter {
    QString name;  // upper case; "TYPE" for a bare value ("TEL;CELL:...")
    QStringList values;
};

struct ContentLine {
    QString name;  // upper case, without a group
    QList<Parameter> parameters;
    QString value;  // still escaped
};

// RFC 6868: ^n a line break, ^' a double quote, ^^ a caret.
QString caretDecoded(const QString& s) {
    if (!s.contains(u'^')) return s;
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Pairs are consumed from left to right, so "^^n" gives "^n" and not a caret with a line
        // break. A caret before another character, or at the end, stays as it is.
        if (s[i] == u'^' && i + 1 < s.size()) {
            const QChar n = s[i + 1];
            if (n == u'n' || n == u'N') {
                out += u'\n';
                ++i;
                continue;
            }
            if (n == u'\'') {
                out += u'"';
                ++i;
                continue;
            }
            if (n == u'^') {
                out += u'^';
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Splits a parameter's value list at commas outside double quotes.
QStringList parameterValues(const QString& raw) {
    QStringList values;
    QString current;
    bool quoted = false;
    for (const QChar c : raw) {
        // The quotes themselves are dropped: "a,b",c gives the two values a,b and c.
        if (c == u'"') quoted = !quoted;
        else if (c == u',' && !quoted) {
            values << caretDecoded(current);
            current.clear();
        } else
            current += c;
    }
    // The last value has no comma after it; an empty list thus gives one empty value.
    values << caretDecoded(current);
    return values;
}

std::optional<ContentLine> parseLine(const QString& line) {
    // The value starts at the first colon outside a quoted parameter value.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"') quoted = !quoted;
        else if (line[i] == u':' && !quoted) {
            colon = i;
            break;
        }
    }
    // Without a colon there is no value, and with one in first place there is no name.
    if (colon <= 0) return std::nullopt;
    const QString head = line.left(colon);
    ContentLine c;
    c.value = line.mid(colon + 1);
    // Split the head at semicolons outside quotes.
    QStringList segments;
    QString current;
    quoted = false;
    for (const QChar ch : head) {
        // The quotes stay in the segment, because parameterValues() needs them to tell which
        // commas separate.
        if (ch == u'"') quoted = !quoted;
        if (ch == u';' && !quoted) {
            segments << current;
            current.clear();
        } else
            current += ch;
    }
    segments << current;
    QString name = segments.takeFirst().trimmed();
    // A group prefix is cut off: "item1.TEL" becomes "TEL".
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0) name = name.mid(dot + 1);
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9-]+$"));
    if (!token.match(name).hasMatch()) return std::nullopt;
    c.name = name.toUpper();
    for (const QString& segment : segments) {
        if (segment.isEmpty()) continue;
        // Only the first equals sign separates; later ones belong to the value.
        const qsizetype eq = segment.indexOf(u'=');
        Parameter p;
        if (eq < 0) {
            p.name = QStringLiteral("TYPE");
            p.values = QStringList{segment.trimmed()};
        } else {
            p.name = segment.left(eq).trimmed().toUpper();
            p.values = parameterValues(segment.mid(eq + 1));
        }
        c.parameters << p;
    }
    return c;
}

QString unescaped(const QString& s) {
    if (!s.contains(u'\\')) return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (s[i] != u'\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const QChar n = s[++i];
        // Any other escaped character stands for itself. Stepping over both characters keeps an
        // escaped backslash followed by "n" from turning into a line break.
        out += (n == u'n' || n == u'N') ? QChar(u'\n') : n;
    }
    return out;
}

// The components of a structured value, split at unescaped semicolons, each unescaped.
QStringList components(const QString& value) {
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Escaped pairs are copied whole, so "a\;b;c" splits into "a\;b" and "c". Unescaping first
        // would give three parts.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            current += value[i];
            current += value[++i];
        } else if (value[i] == u';') {
            parts << current;
            current.clear();
        } else
            current += value[i];
    }
    parts << current;
    for (QString& p : parts) {
        // A component's own list (a comma between values) reads as one text.
        QString joined;
        // "Floor 2,Room 5" becomes "Floor 2 Room 5". An escaped comma passes through here and
        // comes out of unescaped() as a comma.
        for (qsizetype i = 0; i < p.size(); ++i) {
            if (p[i] == u'\\' && i + 1 < p.size()) {
                joined += p[i];
                joined += p[++i];
            } else if (p[i] == u',')
                joined += u' ';
            else
                joined += p[i];
        }
        p = unescaped(joined).trimmed();
    }
    return parts;
}

// Trailing components may be left out of a value; they read as empty, which setText() ignores.
QString component(const QStringList& parts, int index) { return index < parts.size() ? parts[index] : QString(); }

// Gives the first value of the first parameter with that name. The name must be passed in upper
// case, as parseLine() stores it.
QString parameter(const ContentLine& line, const QString& name) {
    for (const Parameter& p : line.parameters)
        if (p.name == name && !p.values.isEmpty()) return p.values.first();
    return {};
}

// The first TYPE that names the kind of entry; preference and transport marks are not labels.
QString labelOf(const ContentLine& line) {
    static const QStringList notLabels{QStringLiteral("pref"), QStringLiteral("internet"), QStringLiteral("x400")};
    for (const Parameter& p : line.parameters) {
        if (p.name != QLatin1String("TYPE")) continue;
        // TYPE="voice,work" is a list as much as TYPE=voice,work.
        for (const QString& v : p.values)
            for (const QString& part : v.split(u',')) {
                // Lower case lets "PREF" match notLabels and makes "HOME" and "home" one label:
                // TYPE=PREF,HOME gives "home".
                const QString t = part.trimmed().toLower();
                if (!t.isEmpty() && !notLabels.contains(t)) return t;
            }
    }
    return {};
}

// BDAY forms: 1985-04-12, 19850412, --04-12, --0412, each optionally followed by a time.
std::optional<Contact::Birthday> birthdayOf(const QString& raw) {
    QString v = raw.trimmed();
    // "19850412T101500Z" is cut to "19850412" before matching, since both patterns are anchored at
    // the end.
    if (const qsizetype t = v.indexOf(u'T'); t >= 0) v = v.left(t);
    static const QRegularExpression full(QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})$"));
    static const QRegularExpression noYear(QStringLiteral("^--(\\d{2})-?(\\d{2})$"));
    Contact::Birthday b;
    if (const QRegularExpressionMatch m = full.match(v); m.hasMatch()) {
        b.year = m.captured(1).toInt();
        b.month = m.captured(2).toInt();
        b.day = m.captured(3).toInt();
        // The pattern checks digits only; a date such as 1985-02-30 is turned down here. The card
        // then goes without a birthday but is not skipped.
        if (!QDate(*b.year, b.month, b.day).isValid()) return std::nullopt;
        return b;
    }
    if (const QRegularExpressionMatch m = noYear.match(v); m.hasMatch()) {
        b.month = m.captured(1).toInt();
        b.day = m.captured(2).toInt();
        // Without a year, 29 February stands: any leap year will do for the check.
        if (!QDate(2000, b.month, b.day).isValid()) return std::nullopt;
        return b;
    }
    return std::nullopt;
}

// An empty value changes nothing, so a property is marked available only once it has text. When a
// property comes twice, the later text replaces the earlier one.
void setText(Contact& c, QString Contact::*field, Property p, const QString& value) {
    if (value.isEmpty()) return;
    c.*field = value;
    c.available.insert(p);
}

// Unlike setText(), repeated properties add up here, in the order of the card. An empty label is
// accepted, an empty value is not.
void addLabeled(Contact& c, QList<Contact::LabeledValue> Contact::*list, Property p, QString label, QString value) {
    if (value.isEmpty()) return;
    (c.*list).append({std::move(label), std::move(value)});
    c.available.insert(p);
}

// A spoiled card is kept until its end line, so that it is counted as skipped once and its
// remaining lines are not taken for text outside a card.
struct Card {
    QList<ContentLine> lines;
    bool bad = false;
};

std::optional<Contact> contactOf(const Card& card) {
    if (card.bad) return std::nullopt;
    Contact c;
    QString version;
    QString formattedName;
    for (const ContentLine& l : card.lines) {
        const QString& n = l.name;
        if (n == QLatin1String("VERSION")) {
            // Checked after the loop, so the version may stand anywhere in the card.
            version = l.value.trimmed();
        } else if (n == QLatin1String("N")) {
            const QStringList parts = components(l.value);
            setText(c, &Contact::familyName, Property::familyName, component(parts, 0));
            setText(c, &Contact::givenName, Property::givenName, component(parts, 1));
            setText(c, &Contact::middleName, Property::middleName, component(parts, 2));
            setText(c, &Contact::namePrefix, Property::namePrefix, component(parts, 3));
            setText(c, &Contact::nameSuffix, Property::nameSuffix, component(parts, 4));
        } else if (n == QLatin1String("FN")) {
            formattedName = unescaped(l.value).trimmed();
        } else if (n == QLatin1String("ORG")) {
            // Only the first component is the organization; units after it are left out, so
            // "Library;Archive" gives "Library".
            setText(c, &Contact::organizationName, Property::organizationName, component(components(l.value), 0));
        } else if (n == QLatin1String("TITLE")) {
            setText(c, &Contact::jobTitle, Property::jobTitle, unescaped(l.value).trimmed());
        } else if (n == QLatin1String("EMAIL")) {
            addLabeled(c, &Contact::emailAddresses, Property::emailAddresses, labelOf(l), unescaped(l.value).trimmed());
        } else if (n == QLatin1String("TEL")) {
            QString number = unescaped(l.value).trimmed();
            // The number may be written as a URI: "tel:+123" is stored as "+123".
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) number = number.mid(4);
            addLabeled(c, &Contact::phoneNumbers, Property::phoneNumbers, labelOf(l), number);
        } else if (n == QLatin1String("URL")) {
            addLabeled(c, &Contact::urlAddresses, Property::urlAddresses, labelOf(l), unescaped(l.value).trimmed());
        } else if (n == QLatin1String("ADR")) {
            const QStringList parts = components(l.value);
            // Components 0 and 1, the post office box and the extended address, are not carried
            // over.
            Contact::PostalAddress a{labelOf(l),          component(parts, 2), component(parts, 3),
                                     component(parts, 4), component(parts, 5), component(parts, 6)};
            // The label is left out of this test, so an address with a TYPE but only empty parts
            // adds nothing.
            if (!(a.street + a.city + a.state + a.postalCode + a.country).isEmpty()) {
                c.postalAddresses << a;
                c.available.insert(Property::postalAddresses);
            }
        } else if (n == QLatin1String("BDAY")) {
            // A birthday declared as free text is not a date to parse; the rest of the card still
            // counts.
            if (parameter(l, QStringLiteral("VALUE")).compare(QLatin1String("text"), Qt::CaseInsensitive) == 0) continue;
            if (std::optional<Contact::Birthday> b = birthdayOf(l.value)) {
                c.birthday = b;
                c.available.insert(Property::birthday);
            }
        } else if (n == QLatin1String("X-SOCIALPROFILE") || n == QLatin1String("SOCIALPROFILE")) {
            // A TYPE label wins, and the service parameters are asked only when there is none.
            QString service = labelOf(l);
            if (service.isEmpty()) service = parameter(l, QStringLiteral("X-SERVICE-TYPE")).toLower();
            if (service.isEmpty()) service = parameter(l, QStringLiteral("SERVICE-TYPE")).toLower();
            addLabeled(c, &Contact::socialProfiles, Property::socialProfiles, service, unescaped(l.value).trimmed());
        } else if (n == QLatin1String("NOTE")) {
            setText(c, &Contact::note, Property::note, unescaped(l.value).trimmed());
        } else if (n == QLatin1String("UID")) {
            setText(c, &Contact::identifier, Property::identifier, unescaped(l.value).trimmed());
        }
    }
    // A card of another version, or with none, is dropped as a whole and counted by read() as
    // skipped.
    if (version != QLatin1String("3.0") && version != QLatin1String("4.0")) return std::nullopt;
    // A card with only a formatted name still shows a name.
    if (!c.isKeyAvailable(Property::givenName) && !c.isKeyAvailable(Property::familyName))
        setText(c, &Contact::givenName, Property::givenName, formattedName);
    return c;
}

// Physical lines with the line ending removed, then unfolded: a line that starts
// with a blank or a tab continues the one before it.
QList<QByteArray> logicalLines(const QByteArray& text) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    // The bound includes the size itself, so text ending in a line break gives one more, empty
    // line, which read() passes over.
    while (start <= body.size()) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0) end = body.size();
        QByteArray line = body.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        // Joined as bytes, before decoding, because a fold may fall inside a multi-byte UTF-8
        // character. Only the one blank that marks the fold is removed.
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t') && !lines.isEmpty())
            lines.last() += line.mid(1);
        else
            lines << line;
        start = end + 1;
    }
    return lines;
}
}  // namespace

// Stops once `limit` contacts are found, so `skipped` covers only the text read up to there. A
// limit of zero or less gives an empty result.
Result read(const QByteArray& text, int limit) {
    Result result;
    std::optional<Card> card;
    for (const QByteArray& raw : logicalLines(text)) {
        if (result.contacts.size() >= limit) break;
        // A new decoder for each line keeps an error in one from marking the next. Stateless makes
        // a character cut off at the line's end an error too.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(raw);
        const bool validText = !decoder.hasError();
        const QString trimmed = line.trimmed();
        if (trimmed.compare(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive) == 0) {
            if (card) ++result.skipped;  // the card before never ended
            card = Card{};
            continue;
        }
        // Text outside a card is ignored and does not count as skipped.
        if (!card) continue;
        if (trimmed.compare(QLatin1String("END:VCARD"), Qt::CaseInsensitive) == 0) {
            if (std::optional<Contact> c = contactOf(*card)) result.contacts << std::move(*c);
            else ++result.skipped;
            card.reset();
            continue;
        }
        // Passed over before parseLine(), which would refuse a blank line and so spoil the card.
        if (trimmed.isEmpty()) continue;
        if (!validText) {
            card->bad = true;
            continue;
        }
        if (std::optional<ContentLine> l = parseLine(line)) card->lines << std::move(*l);
        else card->bad = true;
    }
    // A card still open when the text ends is counted as skipped, like one cut short by another
    // BEGIN:VCARD.
    if (card && result.contacts.size() < limit) ++result.skipped;
    return result;
}
}  // namespace VCardReader
