#include "actions/ActionTemplates.h"

#include "platform/Log.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <vector>

namespace ActionTemplates {
namespace {
enum class Language { plain, shell, appleScript, webAddress };

Language languageOf(const QString& executionType) {
    if (executionType == QLatin1String("shell")) return Language::shell;
    if (executionType == QLatin1String("applescript")) return Language::appleScript;
    if (executionType == QLatin1String("nsworkspace")) return Language::webAddress;
    return Language::plain;
}

const QRegularExpression& doubleBracePattern() {
    static const QRegularExpression p(QStringLiteral("\\{\\{([^}:]+)(?::([^}]*))?\\}\\}"));
    return p;
}

// The placeholder stands inside a web address: the text back to the nearest blank,
// tab, line break or quote holds "://".
bool insideWebAddress(const QString& templateText, qsizetype at) {
    qsizetype start = at;
    while (start > 0) {
        const QChar c = templateText[start - 1];
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'"' || c == u'\'') break;
        --start;
    }
    return templateText.mid(start, at - start).contains(QLatin1String("://"));
}

// Follows the POSIX shell's quoting through the template text, so a placeholder
// knows whether it stands unquoted, in double quotes or in single quotes. Command
// substitutions, backquotes and ${...} open nested contexts; comments are tracked
// so that a quote inside one does not mislead the scan. Should the scan ever be
// wrong, the value still never becomes code: only a positional reference is written.
class ShellQuoting {
public:
    enum class Spot { unquoted, doubleQuoted, singleQuoted };

    void feed(QChar c) {
        Frame& f = frames_.back();
        if (escaped_) {
            escaped_ = false;
            wordStart_ = false;
            return;
        }
        if (f.kind == Kind::comment) {
            if (c == u'\n') {
                frames_.pop_back();
                wordStart_ = true;
            }
            return;
        }
        if (f.kind == Kind::single) {
            if (c == u'\'') frames_.pop_back();
            return;
        }
        if (dollar_) {
            dollar_ = false;
            if (c == u'(') return push(Kind::command);
            if (c == u'{') return push(Kind::brace);
        }
        if (f.kind == Kind::dquote) {
            if (c == u'\\') escaped_ = true;
            else if (c == u'"') frames_.pop_back();
            else if (c == u'$') dollar_ = true;
            else if (c == u'`') push(Kind::backquote);
            return;
        }
        // Unquoted text: the top level, $(...), `...` and ${...}.
        switch (c.unicode()) {
        case u'\\': escaped_ = true; break;
        case u'\'': push(Kind::single); break;
        case u'"': push(Kind::dquote); break;
        case u'$': dollar_ = true; break;
        case u'`':
            if (f.kind == Kind::backquote) frames_.pop_back();
            else push(Kind::backquote);
            break;
        case u'#':
            if (wordStart_ && f.kind != Kind::brace) push(Kind::comment);
            break;
        case u'(':
            if (f.kind == Kind::command) ++f.depth;
            break;
        case u')':
            if (f.kind == Kind::command) {
                if (f.depth == 0) frames_.pop_back();
                else --f.depth;
            }
            break;
        case u'}':
            if (f.kind == Kind::brace) frames_.pop_back();
            break;
        default: break;
        }
        wordStart_ = c == u' ' || c == u'\t' || c == u'\n' || c == u';' || c == u'&' || c == u'|' || c == u'(' ||
                     c == u')' || c == u'<' || c == u'>';
    }

    Spot spot() const {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            switch (it->kind) {
            case Kind::single: return Spot::singleQuoted;
            case Kind::dquote: return Spot::doubleQuoted;
            case Kind::brace: continue;  // ${...} takes the quoting around it
            default: return Spot::unquoted;
            }
        }
        return Spot::unquoted;
    }
    // A backslash waits for the next character.
    bool escaped() const { return escaped_; }
    void insertedText() {
        escaped_ = false;
        dollar_ = false;
        wordStart_ = false;
    }

private:
    enum class Kind { top, dquote, single, command, backquote, brace, comment };
    struct Frame {
        Kind kind;
        int depth = 0;  // open parentheses inside $(...)
    };
    void push(Kind k) {
        frames_.push_back(Frame{k});
        wordStart_ = k == Kind::command || k == Kind::backquote;
    }

    std::vector<Frame> frames_{Frame{Kind::top}};
    bool escaped_ = false;
    bool dollar_ = false;
    bool wordStart_ = true;
};

// Whether the scan stands inside an AppleScript string literal.
class AppleScriptQuoting {
public:
    void feed(QChar c) {
        if (escaped_) {
            escaped_ = false;
            return;
        }
        if (inside_ && c == u'\\') escaped_ = true;
        else if (c == u'"') inside_ = !inside_;
    }
    bool insideLiteral() const { return inside_; }

private:
    bool inside_ = false;
    bool escaped_ = false;
};

QString appleScriptEscaped(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\' || c == u'"') out += u'\\';
        out += c;
    }
    return out;
}

struct Placeholder {
    qsizetype length = 0;
    QString name;
    std::optional<QString> defaultText;  // {{name:default}}
    bool single = false;                 // {name}
};

std::optional<Placeholder> placeholderAt(const QString& text, qsizetype at, const ParameterMap& parameters) {
    if (text[at] != u'{') return std::nullopt;
    const QRegularExpressionMatch m =
        doubleBracePattern().match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (m.hasMatch()) {
        Placeholder p;
        p.length = m.capturedLength(0);
        p.name = m.captured(1);
        if (m.capturedStart(2) >= 0) p.defaultText = m.captured(2);
        return p;
    }
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        const QString& name = it.key();
        if (name.isEmpty()) continue;
        const qsizetype close = at + 1 + name.size();
        if (close < text.size() && text[close] == u'}' && QStringView(text).mid(at + 1, name.size()) == name) {
            Placeholder p;
            p.length = name.size() + 2;
            p.name = name;
            p.single = true;
            return p;
        }
    }
    return std::nullopt;
}

bool isBlankOrTab(QChar c) { return c == u' ' || c == u'\t'; }

QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlankOrTab(s[b])) ++b;
    while (e > b && isBlankOrTab(s[e - 1])) --e;
    return s.mid(b, e - b);
}

int hexValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

// The items of a raw query: name (decoded) and whether it carries '='.
struct QueryItem {
    QString name;
    std::optional<QString> rawValue;
};
QList<QueryItem> queryItems(const QString& rawQuery) {
    QList<QueryItem> items;
    for (const QString& part : rawQuery.split(QLatin1Char('&'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        QueryItem item;
        const QString rawName = eq < 0 ? part : part.left(eq);
        item.name = percentDecode(rawName).value_or(rawName);
        if (eq >= 0) item.rawValue = part.mid(eq + 1);
        items << item;
    }
    return items;
}

const QRegularExpression& urlPattern() {
    static const QRegularExpression p(QStringLiteral("(https?://[^\\s]+)"), QRegularExpression::UseUnicodePropertiesOption);
    return p;
}
const QRegularExpression& emailPattern() {
    static const QRegularExpression p(QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}"));
    return p;
}
}  // namespace

FilledScript substitute(const QString& templateText, const ParameterMap& parameters, const QString& executionType) {
    const Language language = languageOf(executionType);
    FilledScript out;
    ShellQuoting shell;
    AppleScriptQuoting apple;
    auto feed = [&](QChar c) {
        out.text += c;
        if (language == Language::shell) shell.feed(c);
        else if (language == Language::appleScript) apple.feed(c);
    };
    qsizetype i = 0;
    while (i < templateText.size()) {
        const std::optional<Placeholder> p = placeholderAt(templateText, i, parameters);
        if (!p) {
            feed(templateText[i]);
            ++i;
            continue;
        }
        const auto found = parameters.constFind(p->name);
        if (found == parameters.constEnd() && p->defaultText) {
            // A default belongs to the script: it is template text.
            for (const QChar c : *p->defaultText) feed(c);
            i += p->length;
            continue;
        }
        QString value = found == parameters.constEnd() ? QString() : *found;
        const bool inAddress = language != Language::plain && insideWebAddress(templateText, i);
        if (inAddress) value = percentEncode(value);
        switch (language) {
        case Language::plain:
        case Language::webAddress: out.text += value; break;
        case Language::appleScript:
            out.text += apple.insideLiteral() ? appleScriptEscaped(value)
                                              : QStringLiteral("\"") + appleScriptEscaped(value) + QStringLiteral("\"");
            break;
        case Language::shell: {
            out.arguments << value;
            const QString ref = QStringLiteral("${%1}").arg(out.arguments.size());
            // A backslash before the placeholder would take our first character;
            // give it a line break, which the shell drops as a continuation.
            if (shell.escaped() && shell.spot() != ShellQuoting::Spot::singleQuoted) out.text += u'\n';
            switch (shell.spot()) {
            case ShellQuoting::Spot::unquoted: out.text += u'"' + ref + u'"'; break;
            case ShellQuoting::Spot::doubleQuoted: out.text += ref; break;
            case ShellQuoting::Spot::singleQuoted: out.text += QStringLiteral("'\"") + ref + QStringLiteral("\"'"); break;
            }
            shell.insertedText();
            break;
        }
        }
        i += p->length;
    }
    return out;
}

QString substitutePlain(const QString& templateText, const ParameterMap& parameters) {
    return substitute(templateText, parameters, QString()).text;
}

ParameterMap extractParameters(const QString& text, const Action& action) {
    ParameterMap found;
    if (!action.parameters) return found;
    const auto& defs = action.parameters->parameterDefinitions;
    for (auto it = defs.begin(); it != defs.end(); ++it) {
        if (it->extractFrom != QStringLiteral("speech")) continue;
        if (it->validation == QStringLiteral("url") || it->validation == QStringLiteral("email")) {
            const QRegularExpression& p = it->validation == QStringLiteral("url") ? urlPattern() : emailPattern();
            const QRegularExpressionMatch m = p.match(text);
            if (m.hasMatch()) found.insert(it.key(), m.captured(0));
        } else if (it->defaultValue) {
            found.insert(it.key(), *it->defaultValue);
        }
    }
    return found;
}

ParameterMap normalizeParameters(const ParameterMap& parameters, const QString& script) {
    if (parameters.isEmpty() || parameters.contains(QStringLiteral("query")) || !parameters.contains(QStringLiteral("url")) ||
        !script.contains(QLatin1String("{query}")))
        return parameters;
    const QUrl url(parameters.value(QStringLiteral("url")), QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery()) return parameters;
    static const QStringList names{QStringLiteral("q"), QStringLiteral("query"), QStringLiteral("search_query"),
                                   QStringLiteral("text")};
    for (const QueryItem& item : queryItems(url.query(QUrl::FullyEncoded))) {
        if (!names.contains(item.name)) continue;
        if (!item.rawValue) return parameters;
        ParameterMap out = parameters;
        const QString value = percentDecode(*item.rawValue).value_or(*item.rawValue);
        out.insert(QStringLiteral("query"), value);
        Log::line(QStringLiteral("🔧 ActionService: Extracted 'query' from 'url' parameter: ") + value);
        return out;
    }
    return parameters;
}

QString appendSourceParameters(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return address;
    // The address is kept as written; the missing items are added to its query.
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    const QString beforeFragment = hash < 0 ? address : address.left(hash);
    const QString fragment = hash < 0 ? QString() : address.mid(hash);
    const qsizetype question = beforeFragment.indexOf(QLatin1Char('?'));
    const QString query = question < 0 ? QString() : beforeFragment.mid(question + 1);
    QStringList present;
    if (question >= 0)
        for (const QueryItem& item : queryItems(query)) present << item.name;
    static const QList<QPair<QString, QString>> source{{QStringLiteral("utm_source"), QStringLiteral("wispertail")},
                                                       {QStringLiteral("utm_medium"), QStringLiteral("desktop-app")},
                                                       {QStringLiteral("utm_campaign"), QStringLiteral("voice-action")}};
    QStringList added;
    for (const auto& [name, value] : source)
        if (!present.contains(name)) added << name + u'=' + value;
    if (added.isEmpty()) return address;
    QString result = beforeFragment;
    if (question < 0) result += u'?';
    else if (!query.isEmpty()) result += u'&';
    result += added.join(u'&') + fragment;
    return QUrl(result, QUrl::StrictMode).isValid() ? result : address;
}

QString percentEncode(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += QLatin1Char(char(b));
        } else {
            out += u'%';
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

std::optional<QString> percentDecode(const QString& text) {
    if (!text.contains(u'%')) return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        if (i + 2 >= utf8.size()) return std::nullopt;
        const int hi = hexValue(QLatin1Char(utf8[i + 1]));
        const int lo = hexValue(QLatin1Char(utf8[i + 2]));
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

QString straightenQuotes(QString text) {
    text.replace(QChar(0x201C), u'"').replace(QChar(0x201D), u'"');
    text.replace(QChar(0x2018), u'\'').replace(QChar(0x2019), u'\'');
    return text;
}

QString describe(const ParameterMap& parameters) {
    if (parameters.isEmpty()) return QStringLiteral("[:]");
    QStringList pairs;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        pairs << QStringLiteral("\"%1\": \"%2\"").arg(it.key(), it.value());
    return u'[' + pairs.join(QStringLiteral(", ")) + u']';
}

std::optional<StructuredCommand> parseStructuredCommand(const QString& text) {
    QString command;
    if (text.startsWith(QLatin1String("ACTION:"))) command = text.mid(7);
    else if (text.startsWith(QLatin1String("SEARCH_ACTION:"))) command = trimBlanks(text.mid(14));
    else command = text;
    // At most two parts at the first colon; empty parts do not count, so leading
    // colons are skipped and a trailing one leaves no parameters.
    qsizetype start = 0;
    while (start < command.size() && command[start] == u':') ++start;
    if (start == command.size()) return std::nullopt;
    const qsizetype colon = command.indexOf(u':', start);
    StructuredCommand c;
    if (colon < 0) {
        c.slug = trimBlanks(command.mid(start));
    } else {
        c.slug = trimBlanks(command.mid(start, colon - start));
        c.parameterString = command.mid(colon + 1);
    }
    return c;
}

ParameterMap parseCommandParameters(const QString& parameterString) {
    ParameterMap out;
    if (parameterString.isEmpty()) return out;
    for (const QString& pair : parameterString.split(u'&')) {
        qsizetype start = 0;
        while (start < pair.size() && pair[start] == u'=') ++start;
        const qsizetype eq = pair.indexOf(u'=', start);
        if (start == pair.size() || eq < 0 || eq + 1 == pair.size()) continue;
        // Leading '=' signs are skipped like empty parts; the name is taken as written.
        const QString name = pair.mid(start, eq - start);
        const QString raw = pair.mid(eq + 1);
        QString spaced = raw;
        spaced.replace(u'+', u' ');
        out.insert(name, percentDecode(spaced).value_or(raw));
    }
    return out;
}
}  // namespace ActionTemplates
