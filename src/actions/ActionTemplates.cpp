#include "actions/ActionTemplates.h"

#include "platform/Log.h"
#include "platform/ScriptRunner.h"

#include <QRegularExpression>
#include <algorithm>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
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

// The placeholder stands inside a web or mail address: the text back to the nearest
// blank, tab, line break or quote holds "://" or "mailto:" (where a value's '&' or
// '=' would start a field of its own).
bool insideWebAddress(const QString& templateText, qsizetype at) {
    qsizetype start = at;
    while (start > 0) {
        const QChar c = templateText[start - 1];
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'"' || c == u'\'') break;
        --start;
    }
    const QStringView before = QStringView(templateText).mid(start, at - start);
    return before.contains(QLatin1String("://")) || before.contains(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

bool isMailAddress(const QString& address) { return address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive); }

// Follows the shell's lexical states through the template text, so that each
// placeholder knows how the shell will read what is written there: unquoted, in
// double or single quotes, in the body of a here-document (expanding or literal) or
// in a comment. It follows quotes, $(...), `...`, ${...}, $((...)), comments and
// here-documents (<<, <<-, quoted and unquoted delimiters, several on one line),
// and drops line continuations where the shell does, before anything else reads them.
// Where shells read a construct differently, or the scan cannot follow it ($'...'
// with a backslash, a single quote inside ${...} in double quotes, case inside
// $(...), a here-document inside backquotes), it stops: no placeholder after that
// spot is filled, and the template is refused instead.
//
// It also reads the words of each simple command, so that a value stays data: it
// may be an argument, an assignment's value or a redirection's target, never a
// command's name or a case pattern, never a pattern of ${…}, and never text given to
// a command that reads its arguments as a program (awk, sed, find -exec). A script
// that runs text as code anywhere (eval, trap, alias, ., source, a shell, xargs, an
// interpreter) takes no values at all, since the scan cannot follow a value through
// variables, pipes and files into it; nor do spots after a function definition or
// after set or shift change the positional parameters. Reasons hold %1 for the
// placeholder as written.
class ShellScan {
public:
    enum class Spot { unquoted, doubleQuoted, singleQuoted, hereDocExpanding, hereDocLiteral, comment };
    struct Place {
        Spot spot = Spot::unquoted;
        bool escaped = false;  // a backslash waits for the next character
        QString refusal;       // why nothing may be written here; empty when the spot is certain
    };

    void feed(QChar c) {
        if (!lost_.isEmpty()) return;
        if (heldBackslash_) {
            heldBackslash_ = false;
            if (c == u'\n') {
                // A line continuation: the shell drops both before it reads any
                // token, so the scan never sees them either.
                if (bodyAt() >= 0) lose(QStringLiteral("a backslash ending a line of a here-document"));
                return;
            }
            step(u'\\');
            if (!lost_.isEmpty()) return;
        }
        if (c == u'\\' && mayContinueLine()) {
            heldBackslash_ = true;
            return;
        }
        step(c);
    }

    // Reads a backslash held back to see whether a line break follows; before a
    // placeholder or at the end it is an ordinary backslash.
    void settle() {
        if (!heldBackslash_) return;
        heldBackslash_ = false;
        if (lost_.isEmpty()) step(u'\\');
    }

    Place place() const {
        Place p;
        if (!lost_.isEmpty()) {
            p.refusal = QStringLiteral("%1 comes after ") + lost_ + QStringLiteral(", so how the shell reads it is not certain.");
            return p;
        }
        if (!evaluator_.isEmpty()) {
            p.refusal = runsCode(evaluator_);
            return p;
        }
        if (!refusal_.isEmpty()) {
            p.refusal = QStringLiteral("%1 cannot be filled: ") + refusal_;
            return p;
        }
        if (!after_.isEmpty()) {
            p.refusal = QStringLiteral("%1 comes after ") + after_ + QStringLiteral(", so where its value ends up is not certain.");
            return p;
        }
        if (hereWord_ || hereOp_ == HereOp::afterTwo) {
            p.refusal = QStringLiteral("%1 stands in the delimiter word of a here-document.");
            return p;
        }
        if (dollar_) {
            p.refusal = QStringLiteral("%1 follows a bare $; write \\$ for a dollar sign.");
            return p;
        }
        for (const Frame& f : frames_) {
            if (f.kind == Kind::arith) p.refusal = QStringLiteral("%1 stands inside arithmetic, where a value is evaluated.");
            else if (f.kind == Kind::ansiC) p.refusal = QStringLiteral("%1 stands inside $'…', which shells read differently.");
            else if (f.kind == Kind::dquote && f.unsure)
                p.refusal = QStringLiteral("%1 stands inside $\"…\", which shells read differently.");
            else if (f.kind == Kind::backquote && (f.unsure || f.quotedAround))
                p.refusal = QStringLiteral(
                    "%1 stands inside backquotes that hold a backslash or stand in double quotes; write $(…) instead.");
            else if (f.kind == Kind::brace && patternOperator(f.text))
                p.refusal = QStringLiteral("%1 stands in the pattern of a ${…} expansion, where it would be a pattern, not text.");
            if (!p.refusal.isEmpty()) return p;
        }
        if (frames_.back().kind == Kind::brace && !parameterNamed(frames_.back().text)) {
            p.refusal = QStringLiteral("%1 stands in the name of a ${…} expansion.");
            return p;
        }
        p.spot = Spot::unquoted;
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (it->kind == Kind::brace) continue;  // ${...} takes the quoting around it
            if (it->kind == Kind::single) p.spot = Spot::singleQuoted;
            else if (it->kind == Kind::dquote) p.spot = Spot::doubleQuoted;
            else if (it->kind == Kind::body) p.spot = it->doc.quoted ? Spot::hereDocLiteral : Spot::hereDocExpanding;
            else if (it->kind == Kind::comment) p.spot = Spot::comment;
            break;
        }
        p.escaped = escaped_;
        if (escaped_ && p.spot == Spot::hereDocExpanding)
            p.refusal = QStringLiteral("%1 follows a backslash in a here-document.");
        if (p.refusal.isEmpty()) p.refusal = roleRefusal();
        return p;
    }

    // A reference was written at the current place for the placeholder `written`.
    void wroteReference(const QString& reference, const QString& written) {
        if (const int at = commandAt(); at >= 0) {
            Command& m = frames_[at].command;
            if (!m.inWord) startWord(m);
            m.raw += reference;
            m.valued = true;
            m.values << written;
        }
        static const QRegularExpression assigns(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*):?="));
        for (const Frame& f : frames_)
            if (f.kind == Kind::brace)
                if (const QRegularExpressionMatch a = assigns.match(f.text); a.hasMatch()) tainted_.insert(a.captured(1));
        afterInsertion();
        Frame& f = frames_.back();
        if (f.kind == Kind::brace) f.text += reference;
        if (bodyAt() >= 0) {
            beginLine();
            line_ += reference;
            lineHasValue_ = true;
        }
    }

    // A value was written as it is into a literal here-document body. Why that is
    // unsafe, or nothing.
    QString wroteLiteral(const QString& value) {
        afterInsertion();
        beginLine();
        const HereDoc& doc = frames_[bodyAt()].doc;
        lineHasValue_ = true;
        for (const QChar c : value) {
            if (c.isNull()) return QStringLiteral("The value of %1 holds a NUL character, which no script can carry.");
            if (c == u'\n') {
                if (endsBody(doc)) return QStringLiteral("A line of the value of %1 would end its here-document early.");
                line_.clear();
                continue;
            }
            if (c == u'\t' && doc.stripTabs && onlyTabs(line_))
                return QStringLiteral("The value of %1 starts a line with a tab, which <<- would strip.");
            line_ += c;
        }
        return {};
    }

    // Why the end of the template leaves the scan unsure or its values unsafe;
    // nothing when every construct closed and every value stays data.
    QString finish() {
        settle();
        if (readingName_) {
            readingName_ = false;
            expanded(name_, nameRisk_);
        }
        if (lost_.isEmpty())
            for (Frame& f : frames_)
                if (isCommandKind(f.kind)) {
                    endWord(f.command);
                    endCommand(f.command);
                }
        const QString lexical = finishLexical();
        if (!lexical.isEmpty()) return lexical;
        if (!evaluator_.isEmpty())
            return QStringLiteral("The script runs text as code (") + evaluator_ + QStringLiteral("), which its values could reach.");
        if (!refusal_.isEmpty()) return QStringLiteral("The script cannot be filled: ") + refusal_;
        return {};
    }

private:
    QString finishLexical() {
        if (!lost_.isEmpty()) return QStringLiteral("The script holds ") + lost_ + QStringLiteral(", so how the shell reads its values is not certain.");
        if (hereWord_ || hereOp_ == HereOp::afterTwo) return QStringLiteral("The script ends in << without a delimiter word.");
        if (const int b = bodyAt(); b >= 0) {
            // The shell also takes a delimiter on a last line without a line break.
            if (b + 1 == int(frames_.size()) && !lineStart_ && endsBody(frames_[b].doc)) {
                if (lineHasValue_) return QStringLiteral("A value would end a here-document early.");
                frames_.pop_back();
                if (pending_.empty()) return unclosed();
            }
            return QStringLiteral("A here-document of the script is never closed by its delimiter line.");
        }
        if (!pending_.empty()) return QStringLiteral("A here-document of the script has no body.");
        return unclosed();
    }

    enum class Kind { top, dquote, single, ansiC, command, backquote, brace, arith, comment, body };
    enum class HereOp { none, afterLess, afterTwo };
    struct HereDoc {
        QString delimiter;
        bool quoted = false;
        bool stripTabs = false;
    };
    // The words of the simple command being read at one level (the top, $( ) or backquotes).
    struct Command {
        bool inWord = false;
        QString raw;              // the word as written so far
        bool valued = false;      // a value stands in it
        bool carries = false;     // it expands a variable that keeps a value
        bool anyValue = false;    // a word of the simple command holds or carries a value
        bool named = false;       // it stands where a command's name goes
        bool target = false;      // it is a redirection's target
        bool targetNext = false;  // a redirection operator was read
        QChar lastOperator;       // '<' or '>' just read: a '&' or '|' after it is part of it
        bool semicolon = false;   // ';' just read
        bool expectName = true;   // the next word names a command
        bool wrapped = false;     // after a wrapper (nohup, env, ...): its options come before the name
        bool optionName = false;  // set: the next word names an option
        bool patterns = false;    // the words are case patterns until ')'
        int cases = 0;            // case statements open here
        QString name;             // the command's name; empty when computed or not yet read
        QStringList words;        // the literal words so far, names first; empty for computed ones
        QStringList values;       // the placeholders written into it
    };
    struct Frame {
        Kind kind = Kind::top;
        int depth = 0;              // command, arith: parentheses open inside
        bool fresh = false;         // command: "$(" just read; arith: one ')' of the closing pair read
        bool quotedAround = false;  // brace, backquote: within double quotes or a here-document body
        bool unsure = false;        // backquote: a backslash inside; dquote: $"..."
        std::size_t pendingAtOpen = 0;  // command: here-documents waiting for a body when it opened
        QString text;               // brace: what follows "${"
        HereDoc doc;                // body
        Command command;            // top, command, backquote
        QString risk;               // brace: why expanding a variable that keeps a value is unsafe here
        bool nameRead = false;      // brace: its parameter's name was looked up
    };
    struct HereWord {
        bool started = false;
        QChar quote;  // null, ' or "
        bool escapeNext = false;
        bool quoted = false;
        bool stripTabs = false;
        QString text;
    };
    static constexpr std::size_t kMaxDepth = 64;

    static bool isMeta(QChar c) {
        return c == u';' || c == u'&' || c == u'|' || c == u'<' || c == u'>' || c == u'(' || c == u')';
    }
    static bool breaksWord(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || isMeta(c); }
    static bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
    static bool onlyTabs(const QString& s) {
        for (const QChar c : s)
            if (c != u'\t') return false;
        return true;
    }
    // "${" is followed by a parameter and an operator, so what comes now is its word.
    static bool parameterNamed(const QString& text) {
        static const QRegularExpression p(
            QStringLiteral("^(?:[A-Za-z_][A-Za-z0-9_]*|[0-9]+|[@*#?$!-])(?::?[-=?+]|%%?|##?)"));
        return p.match(text).hasMatch();
    }

    int bodyAt() const {
        for (int i = int(frames_.size()) - 1; i > 0; --i)
            if (frames_[i].kind == Kind::body) return i;
        return -1;
    }
    int backquoteAt() const {
        for (int i = int(frames_.size()) - 1; i > 0; --i)
            if (frames_[i].kind == Kind::backquote) return i;
        return -1;
    }
    void lose(const QString& what) {
        if (lost_.isEmpty()) lost_ = what;
    }
    void push(Frame f) {
        if (frames_.size() >= kMaxDepth) return lose(QStringLiteral("constructs nested too deeply"));
        frames_.push_back(std::move(f));
    }
    void push(Kind k, bool quotedAround = false) {
        Frame f;
        f.kind = k;
        f.quotedAround = quotedAround;
        push(std::move(f));
    }
    // Double quotes, an unquoted here-document body or ${...} within either.
    bool expandingQuoted() const {
        const Frame& f = frames_.back();
        return f.kind == Kind::dquote || f.kind == Kind::body || (f.kind == Kind::brace && f.quotedAround);
    }
    void afterInsertion() {
        escaped_ = false;
        dollar_ = false;
        wordStart_ = false;
        parenOpened_ = false;
        hereOp_ = HereOp::none;
        word_.clear();
        if (frames_.back().kind == Kind::command) frames_.back().fresh = false;
    }
    void beginLine() {
        if (!lineStart_) return;
        lineStart_ = false;
        line_.clear();
        lineHasValue_ = false;
    }
    bool endsBody(const HereDoc& doc) const {
        QStringView l(line_);
        if (doc.stripTabs)
            while (!l.isEmpty() && l.front() == u'\t') l = l.mid(1);
        return l == doc.delimiter;
    }
    QString unclosed() const {
        if (frames_.size() == 1 || (frames_.size() == 2 && frames_.back().kind == Kind::comment)) return {};
        QString what;
        switch (frames_.back().kind) {
        case Kind::dquote: what = QStringLiteral("a double quote"); break;
        case Kind::single: what = QStringLiteral("a single quote"); break;
        case Kind::ansiC: what = QStringLiteral("$'"); break;
        case Kind::command: what = QStringLiteral("$("); break;
        case Kind::backquote: what = QStringLiteral("a backquote"); break;
        case Kind::brace: what = QStringLiteral("${"); break;
        case Kind::arith: what = QStringLiteral("$(("); break;
        default: what = QStringLiteral("a construct"); break;
        }
        return QStringLiteral("The script opens %1 that is never closed, so how the shell reads its values is not certain.")
            .arg(what);
    }

    // The body of a here-document is read line by line; the line that is the
    // delimiter ends it. Returns whether `c` is body text to lex.
    bool bodyCharacter(QChar c) {
        beginLine();
        if (c != u'\n') {
            line_ += c;
            return true;
        }
        const int b = bodyAt();
        if (b + 1 != int(frames_.size())) {
            // Shells differ on whether a line break inside $(...) or quotes in the body
            // can be the delimiter's.
            lose(QStringLiteral("a construct running across lines of a here-document"));
            return false;
        }
        const HereDoc doc = frames_[b].doc;
        if (!doc.quoted && escaped_) {
            // Shells join the lines, but not all of them look for the delimiter in the joined one.
            lose(QStringLiteral("a backslash ending a line of a here-document"));
            return false;
        }
        if (endsBody(doc)) {
            if (lineHasValue_) {
                lose(QStringLiteral("a value that would end a here-document early"));
                return false;
            }
            frames_.pop_back();
            nextBody();
            return false;
        }
        lineStart_ = true;
        return true;
    }
    // After a line break the shell reads the bodies of the here-documents started on that line.
    void nextBody() {
        wordStart_ = true;
        if (pending_.empty()) return;
        // A line break inside $( ) or backquotes ends no line of the text around
        // them: the bodies begun out there follow the line that closes them.
        const Frame& inner = frames_.back();
        if (inner.kind == Kind::backquote) return;
        if (inner.kind == Kind::command && inner.pendingAtOpen > 0) {
            if (pending_.size() > inner.pendingAtOpen)
                lose(QStringLiteral("here-documents begun both inside and outside $(…) on one line"));
            return;
        }
        Frame f;
        f.kind = Kind::body;
        f.doc = pending_.front();
        pending_.erase(pending_.begin());
        push(std::move(f));
        lineStart_ = true;
    }

    void step(QChar c) {
        if (bodyAt() >= 0 && !bodyCharacter(c)) return;
        lex(c);
    }

    // Whether a backslash read now starts a line continuation: everywhere but in
    // single quotes, comments, $'...' and literal bodies, and not when it is itself
    // escaped. Backquotes are first read for their end, which drops continuations
    // whatever stands inside.
    bool mayContinueLine() const {
        if (escaped_) return false;
        if (hereWord_) return !reader_.escapeNext && reader_.quote != u'\'';
        if (backquoteAt() >= 0) return true;
        const Frame& f = frames_.back();
        switch (f.kind) {
        case Kind::single:
        case Kind::ansiC:
        case Kind::comment: return false;
        case Kind::body: return !f.doc.quoted;
        default: return true;
        }
    }

    void lex(QChar c) {
        if (frames_.back().kind == Kind::body && frames_.back().doc.quoted) return;  // literal
        if (readingName_) {
            if (isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_') {
                name_ += c;
            } else {
                readingName_ = false;
                expanded(name_, nameRisk_);
            }
        }
        noteCommand(c);
        if (escaped_) {
            escaped_ = false;
            wordStart_ = false;
            word_.clear();
            return;
        }
        // Inside backquotes the shell first looks for the closing one, seeing only backslashes.
        if (const int bq = backquoteAt(); bq >= 0) {
            if (c == u'\\') {
                frames_[bq].unsure = true;
                escaped_ = true;
                return;
            }
            if (c == u'`') {
                // A comment inside ends with the backquoted text.
                const bool closed = bq + 1 == int(frames_.size()) ||
                                    (bq + 2 == int(frames_.size()) && frames_.back().kind == Kind::comment);
                frames_.resize(bq);
                if (!closed) return lose(QStringLiteral("a quote or $( left open inside backquotes"));
                wordStart_ = false;
                return;
            }
        }
        switch (frames_.back().kind) {
        case Kind::comment:
            if (c == u'\n') {
                frames_.pop_back();
                if (const int at = commandAt(); at >= 0) {
                    endWord(frames_[at].command);
                    endCommand(frames_[at].command);
                }
                nextBody();
            }
            return;
        case Kind::single:
            if (c == u'\'') frames_.pop_back();
            return;
        case Kind::ansiC:
            if (c == u'\\') return lose(QStringLiteral("$'…' with a backslash, which shells end differently"));
            if (c == u'\'') frames_.pop_back();
            return;
        default: break;
        }
        if (dollar_) {
            dollar_ = false;
            if (isAsciiLetter(c) || c == u'_') {
                readingName_ = true;
                name_ = c;
                nameRisk_ = expansionRisk();
            }
            if (c == u'(') {
                Frame f;
                f.kind = Kind::command;
                f.fresh = true;
                f.pendingAtOpen = pending_.size();
                push(std::move(f));
                wordStart_ = true;
                return;
            }
            if (c == u'{') {
                const QString risk = expansionRisk();
                push(Kind::brace, expandingQuoted());
                frames_.back().risk = risk;
                return;
            }
            if (c == u'[') return lose(QStringLiteral("$[, which some shells read as arithmetic"));
            if (!expandingQuoted() && (c == u'\'' || c == u'"')) {
                push(c == u'\'' ? Kind::ansiC : Kind::dquote);
                frames_.back().unsure = c == u'"';
                wordStart_ = false;
                return;
            }
        }
        Frame& f = frames_.back();
        if (f.kind == Kind::command && f.fresh) {
            f.fresh = false;
            if (c == u'(') {
                f.kind = Kind::arith;
                return;
            }
        }
        switch (f.kind) {
        case Kind::arith: return lexArithmetic(c);
        case Kind::dquote:
        case Kind::body:
            if (c == u'\\') escaped_ = true;
            else if (c == u'"' && f.kind == Kind::dquote) frames_.pop_back();
            else if (c == u'$') dollar_ = true;
            else if (c == u'`') push(Kind::backquote, true);
            return;
        case Kind::brace: return lexBrace(c);
        default: return lexCommand(c);
        }
    }

    void lexArithmetic(QChar c) {
        Frame& f = frames_.back();
        if (f.fresh) {
            if (c == u')') frames_.pop_back();
            else lose(QStringLiteral("$(( … ) that is not arithmetic"));
            return;
        }
        switch (c.unicode()) {
        case u'(': ++f.depth; break;
        case u')':
            if (f.depth > 0) --f.depth;
            else f.fresh = true;
            break;
        case u'\\': escaped_ = true; break;
        case u'$': dollar_ = true; break;
        case u'`': push(Kind::backquote, true); break;
        case u'\'':
        case u'"': lose(QStringLiteral("quotes inside arithmetic")); break;
        default: break;
        }
    }

    void lexBrace(QChar c) {
        // Before its operator a ${...} holds a parameter name; shells part ways on
        // quotes, expansions and blanks there (an error, or a word read on).
        if (!parameterNamed(frames_.back().text) &&
            (c == u'\'' || c == u'"' || c == u'\\' || c == u'$' || c == u'`' || c == u' ' || c == u'\t' || c == u'\n'))
            return lose(QStringLiteral("a ${…} whose name holds a quote, an expansion or a blank"));
        frames_.back().text += c;
        if (Frame& b = frames_.back(); !b.nameRead && !(isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_')) {
            b.nameRead = true;
            expanded(b.text.left(b.text.size() - 1), b.risk);
        }
        const bool quotedAround = frames_.back().quotedAround;
        switch (c.unicode()) {
        case u'}': frames_.pop_back(); break;
        case u'\\': escaped_ = true; break;
        case u'$': dollar_ = true; break;
        case u'`': push(Kind::backquote, quotedAround); break;
        case u'"': push(Kind::dquote); break;
        case u'\'':
            // Within double quotes, shells take it as a quote in some operators and as a
            // letter in others.
            if (quotedAround) lose(QStringLiteral("a single quote inside ${…} within double quotes"));
            else push(Kind::single);
            break;
        default: break;
        }
    }

    // Unquoted text: the top level, $(...) and `...`.
    void lexCommand(QChar c) {
        if (hereWord_) return lexHereWord(c);
        if (hereOp_ == HereOp::afterLess) {
            hereOp_ = HereOp::none;
            if (c == u'<') {
                hereOp_ = HereOp::afterTwo;
                return;
            }
        } else if (hereOp_ == HereOp::afterTwo) {
            hereOp_ = HereOp::none;
            if (c == u'<') return lose(QStringLiteral("a <<< here-string"));
            if (backquoteAt() >= 0 || bodyAt() >= 0)
                return lose(QStringLiteral("a here-document inside backquotes or another here-document"));
            if (pending_.size() >= kMaxDepth) return lose(QStringLiteral("too many here-documents on one line"));
            reader_ = HereWord{};
            reader_.stripTabs = c == u'-';
            hereWord_ = true;
            if (c == u'-') return;
            return lexHereWord(c);
        }
        Frame& f = frames_.back();
        // "case" inside $(...) puts ')' where the scan cannot tell a pattern from the end.
        // Only the whole unquoted word is the keyword: a quote, $ or a backslash after
        // it makes it part of a longer word.
        if (isAsciiLetter(c) && (wordStart_ || !word_.isEmpty())) {
            word_ += c;
        } else {
            if (word_ == QLatin1String("case") && f.kind == Kind::command && breaksWord(c))
                return lose(QStringLiteral("case inside $(…)"));
            word_.clear();
        }
        const bool openedParen = parenOpened_;
        parenOpened_ = false;
        switch (c.unicode()) {
        case u'\\': escaped_ = true; break;
        case u'\'': push(Kind::single); break;
        case u'"': push(Kind::dquote); break;
        case u'$': dollar_ = true; break;
        case u'`':
            push(Kind::backquote);
            wordStart_ = true;
            return;
        case u'#':
            if (wordStart_) return push(Kind::comment);
            break;
        case u'(':
            if (openedParen) {
                // "((" is arithmetic in some shells: both parentheses are its own.
                if (f.kind == Kind::command) --f.depth;
                return push(Kind::arith);
            }
            parenOpened_ = wordStart_;
            if (f.kind == Kind::command) ++f.depth;
            break;
        case u')':
            if (f.kind == Kind::command) {
                if (f.depth == 0) {
                    // Shells disagree on where the body of a here-document begun
                    // inside goes when $( ) closes on the same line.
                    if (pending_.size() > f.pendingAtOpen)
                        return lose(QStringLiteral("a here-document inside $(…) that closes on the same line"));
                    frames_.pop_back();
                    wordStart_ = false;
                    return;
                }
                --f.depth;
            }
            break;
        case u'<': hereOp_ = HereOp::afterLess; break;
        case u'\n': return nextBody();
        default: break;
        }
        wordStart_ = breaksWord(c);
    }

    // The delimiter word after << or <<-: quote removal only; any quoting makes the body literal.
    void lexHereWord(QChar c) {
        HereWord& w = reader_;
        if (!w.started) {
            if (c == u' ' || c == u'\t') return;
            if (breaksWord(c)) return lose(QStringLiteral("<< without a delimiter word"));
            w.started = true;
        }
        if (c == u'\n' && (!w.quote.isNull() || w.escapeNext))
            return lose(QStringLiteral("a here-document delimiter running across lines"));
        if (w.escapeNext) {
            w.escapeNext = false;
            if (w.quote == u'"' && c != u'$' && c != u'`' && c != u'"' && c != u'\\') w.text += u'\\';
            w.text += c;
            return;
        }
        if (w.quote == u'\'') {
            if (c == u'\'') w.quote = QChar();
            else w.text += c;
            return;
        }
        if (c == u'$' || c == u'`') return lose(QStringLiteral("a here-document delimiter holding $ or `"));
        if (w.quote == u'"') {
            if (c == u'"') w.quote = QChar();
            else if (c == u'\\') w.escapeNext = true;
            else w.text += c;
            return;
        }
        if (c == u'\\' || c == u'\'' || c == u'"') {
            w.quoted = true;
            if (c == u'\\') w.escapeNext = true;
            else w.quote = c;
            return;
        }
        if (!breaksWord(c)) {
            w.text += c;
            return;
        }
        hereWord_ = false;
        pending_.push_back(HereDoc{w.text, w.quoted, w.stripTabs});
        lexCommand(c);
    }

    // --- the words of simple commands ---------------------------------------------

    static bool isCommandKind(Kind k) { return k == Kind::top || k == Kind::command || k == Kind::backquote; }
    // The level whose simple command the current character belongs to; none inside a
    // here-document body or a comment.
    int commandAt() const {
        for (int i = int(frames_.size()) - 1; i >= 0; --i) {
            if (isCommandKind(frames_[i].kind)) return i;
            if (frames_[i].kind == Kind::body || frames_[i].kind == Kind::comment) return -1;
        }
        return -1;
    }
    static bool isDigits(const QString& s) {
        if (s.isEmpty()) return false;
        for (const QChar c : s)
            if (c < u'0' || c > u'9') return false;
        return true;
    }
    static bool isAssignment(const QString& raw) {
        static const QRegularExpression p(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
        return p.match(raw).hasMatch();
    }
    // ${name%…}, ${name%%…}, ${name#…}, ${name##…}: the word is a pattern.
    static bool patternOperator(const QString& text) {
        static const QRegularExpression p(QStringLiteral("^(?:[A-Za-z_][A-Za-z0-9_]*|[0-9]+|[@*#?$!-])[%#]"));
        return p.match(text).hasMatch();
    }
    // The word after quote removal; none when an expansion or a value is part of it.
    static std::optional<QString> unquoted(const QString& raw) {
        if (raw.contains(u'$') || raw.contains(u'`')) return std::nullopt;
        QString out;
        QChar quote;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QChar c = raw[i];
            if (quote == u'\'') {
                if (c == u'\'') quote = QChar();
                else out += c;
            } else if (c == u'\\' && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                if (quote == u'"' && next != u'"' && next != u'\\') out += c;
                out += next;
            } else if (quote.isNull() && (c == u'\'' || c == u'"')) {
                quote = c;
            } else if (quote == u'"' && c == u'"') {
                quote = QChar();
            } else {
                out += c;
            }
        }
        return out;
    }
    // Commands that run text as code: their arguments, their standard input or files.
    static bool runsText(const QString& name) {
        static const QRegularExpression p(QStringLiteral(
            "^(?:eval|trap|alias|sh|bash|dash|ash|ksh|ksh93|mksh|pdksh|zsh|yash|posh|fish|csh|tcsh|busybox|toybox|"
            "xargs|parallel|watch|su|ssh|script|expect|dc|m4|at|batch|tmux|screen|perl[0-9.]*|python[0-9.]*|pypy[0-9.]*|ruby[0-9.]*|"
            "node|nodejs|deno|php[0-9.]*|lua[0-9.]*|luajit|tclsh[0-9.]*|wish[0-9.]*|"
            "x-terminal-emulator|xterm|uxterm|gnome-terminal|konsole|xfce4-terminal|mate-terminal|lxterminal|"
            "terminator|tilix|alacritty|kitty|foot|urxvt|rxvt|st|wezterm)$"));
        return p.match(name).hasMatch();
    }
    // Commands that read one of their arguments as a program.
    static bool readsProgram(const QString& name) {
        static const QRegularExpression p(QStringLiteral("^(?:awk|gawk|mawk|nawk|sed|gsed)$"));
        return p.match(name).hasMatch();
    }
    // Commands that run the command named after their options.
    static bool isWrapper(const QString& name) {
        static const QStringList w{
            QStringLiteral("command"), QStringLiteral("builtin"), QStringLiteral("exec"),    QStringLiteral("env"),
            QStringLiteral("nice"),    QStringLiteral("nohup"),   QStringLiteral("time"),    QStringLiteral("timeout"),
            QStringLiteral("sudo"),    QStringLiteral("doas"),    QStringLiteral("setsid"),  QStringLiteral("stdbuf"),
            QStringLiteral("ionice"),  QStringLiteral("chrt"),    QStringLiteral("taskset"), QStringLiteral("flock"),
            QStringLiteral("chroot"),  QStringLiteral("pkexec"),  QStringLiteral("runuser"), QStringLiteral("unbuffer"),
            QStringLiteral("xvfb-run"), QStringLiteral("systemd-run"), QStringLiteral("strace"), QStringLiteral("ltrace"),
            QStringLiteral("nsenter"), QStringLiteral("unshare"), QStringLiteral("firejail"), QStringLiteral("torsocks"),
            // They run a command of their own in a container or sandbox.
            QStringLiteral("docker"), QStringLiteral("podman"), QStringLiteral("kubectl"), QStringLiteral("toolbox"),
            QStringLiteral("distrobox"), QStringLiteral("flatpak"), QStringLiteral("flatpak-spawn")};
        return w.contains(name);
    }
    // Reserved words after which a command's name comes.
    static bool leadsToCommand(const QString& name) {
        static const QStringList w{QStringLiteral("if"),    QStringLiteral("then"),  QStringLiteral("else"),
                                   QStringLiteral("elif"),  QStringLiteral("do"),    QStringLiteral("while"),
                                   QStringLiteral("until"), QStringLiteral("!"),     QStringLiteral("{")};
        return w.contains(name);
    }
    static QString baseName(const QString& word) {
        const qsizetype slash = word.lastIndexOf(u'/');
        return slash < 0 || slash + 1 == word.size() ? word : word.mid(slash + 1);
    }
    static QString runsCode(const QString& what) {
        return QStringLiteral("%1 cannot be filled: the script runs text as code (") + what +
               QStringLiteral("), which its values could reach.");
    }

    void startWord(Command& m) {
        m.inWord = true;
        m.raw.clear();
        m.valued = false;
        m.carries = false;
        m.target = std::exchange(m.targetNext, false);
        m.named = !m.target && !m.patterns && m.expectName;
    }
    void wordText(Command& m, QChar c) {
        if (!m.inWord) startWord(m);
        m.raw += c;
    }
    void noteEvaluator(const QString& word, bool named) {
        if (word.isEmpty() || !evaluator_.isEmpty()) return;
        if (named && (word == QLatin1String(".") || word == QLatin1String("source"))) evaluator_ = word;
        else if (runsText(baseName(word))) evaluator_ = baseName(word);
    }
    void markAfter(const QString& what) {
        if (after_.isEmpty()) after_ = what;
    }
    void closeCase(Command& m) {
        if (m.cases > 0) --m.cases;
        m.patterns = false;
    }

    // Reads a finished word: a command's name, its argument, a target or a pattern.
    void endWord(Command& m) {
        if (!m.inWord) return;
        m.inWord = false;
        const std::optional<QString> literal = m.valued ? std::nullopt : unquoted(m.raw);
        const bool keeps = m.valued || m.carries;
        m.anyValue = m.anyValue || keeps;
        const QString assigned = isAssignment(m.raw) ? m.raw.left(m.raw.indexOf(u'=')) : QString();
        if (m.target) return;
        if (m.patterns) {
            if (literal == QLatin1String("esac")) closeCase(m);
            return;
        }
        const QString word = literal.value_or(QString());
        if (m.named) {
            if (!assigned.isEmpty()) {  // the name is still to come
                if (keeps) tainted_.insert(assigned);
                return;
            }
            if (m.wrapped && literal && (word.startsWith(u'-') || word.contains(u'=') || isCount(word))) {
                m.words << word;
                return;
            }
            m.expectName = false;
            m.wrapped = false;
            m.name = word;
            m.words << word;
            noteEvaluator(word, true);
            if (leadsToCommand(word)) {
                m.expectName = true;
                m.name.clear();
                m.words.clear();
            } else if (word == QLatin1String("esac")) {
                closeCase(m);
            } else if (isWrapper(baseName(word))) {
                m.expectName = true;
                m.wrapped = true;
            } else if (word == QLatin1String("shift")) {
                markAfter(QStringLiteral("shift, which moves the positional parameters"));
            } else if (word == QLatin1String("function")) {
                markAfter(QStringLiteral("a function definition"));
            }
            return;
        }
        // An argument runs as a command after a wrapper or find's -exec; elsewhere it is
        // data even when it names a shell.
        const bool runsArguments = std::any_of(m.words.cbegin(), m.words.cend(), [](const QString& w) {
            return isWrapper(baseName(w)) || baseName(w) == QLatin1String("find");
        });
        m.words << word;
        if (runsArguments) noteEvaluator(word, false);
        static const QStringList declares{QStringLiteral("export"), QStringLiteral("local"), QStringLiteral("readonly"),
                                          QStringLiteral("declare"), QStringLiteral("typeset")};
        if (keeps && !assigned.isEmpty() && declares.contains(m.name)) tainted_.insert(assigned);
        // What read takes in may be a value written into the script.
        if (m.name == QLatin1String("read") && literal && !word.startsWith(u'-')) tainted_.insert(word);
        if (m.name == QLatin1String("case") && m.words.size() == 3 && word == QLatin1String("in")) {
            m.patterns = true;
            ++m.cases;
        } else if (m.name == QLatin1String("set")) {
            if (std::exchange(m.optionName, false)) return;
            if (!literal || word == QLatin1String("--") || word == QLatin1String("-") ||
                !(word.startsWith(u'-') || word.startsWith(u'+')))
                markAfter(QStringLiteral("set with arguments, which replaces the positional parameters"));
            else if (word.endsWith(u'o'))
                m.optionName = true;
        }
    }
    static bool isCount(const QString& word) {
        static const QRegularExpression p(QStringLiteral("^[0-9.]+[smhd]?$"));
        return p.match(word).hasMatch();
    }
    // The end of a simple command: a value in it must not reach a program or a
    // command that find runs.
    void endCommand(Command& m) {
        if (!m.values.isEmpty() && refusal_.isEmpty()) {
            const QString& value = m.values.first();
            bool finds = false, runs = false;
            for (const QString& w : std::as_const(m.words)) {
                if (readsProgram(baseName(w))) {
                    refusal_ = value + QStringLiteral(" is handed to ") + baseName(w) +
                               QStringLiteral(", which reads its arguments as a program.");
                    break;
                }
                finds = finds || baseName(w) == QLatin1String("find");
                runs = runs || w == QLatin1String("-exec") || w == QLatin1String("-execdir") ||
                       w == QLatin1String("-ok") || w == QLatin1String("-okdir");
            }
            if (refusal_.isEmpty() && finds && runs)
                refusal_ = value + QStringLiteral(" stands in a find command that runs other commands (-exec).");
        }
        // A for loop's variable takes each word in turn.
        if (m.name == QLatin1String("for") && m.anyValue && m.words.size() >= 2) tainted_.insert(m.words.at(1));
        m.anyValue = false;
        m.name.clear();
        m.words.clear();
        m.values.clear();
        m.expectName = true;
        m.wrapped = false;
        m.targetNext = false;
        m.optionName = false;
    }

    // Follows words and simple commands; runs before the character is lexed.
    void noteCommand(QChar c) {
        const int at = commandAt();
        if (at < 0) return;
        Command& m = frames_[at].command;
        const bool own = at + 1 == int(frames_.size());
        const bool semicolon = std::exchange(m.semicolon, false);
        const QChar op = std::exchange(m.lastOperator, QChar());
        // Inside quotes, ${ }, $(( )), after a backslash or a $: part of the word.
        if (!own || escaped_ || dollar_) return wordText(m, c);
        if (hereOp_ == HereOp::afterTwo) return;
        if (hereWord_) {
            // The delimiter word is read by the here-document's own reader, up to a blank or operator.
            if (!(reader_.started && reader_.quote.isNull() && !reader_.escapeNext && breaksWord(c))) return;
            m.targetNext = false;
        }
        if (c == u'`' && frames_[at].kind == Kind::backquote) {
            endWord(m);
            return endCommand(m);
        }
        if (c == u'#' && !m.inWord) return;  // a comment
        if (!breaksWord(c)) return wordText(m, c);
        if ((c == u'&' || c == u'|') && !op.isNull()) return;  // >&, <&, >|
        if (c == u'<' || c == u'>') {
            if (m.inWord && !m.valued && isDigits(m.raw)) m.inWord = false;  // a descriptor's number
            else endWord(m);
            m.targetNext = true;
            m.lastOperator = c;
            return;
        }
        endWord(m);
        if (c == u' ' || c == u'\t') return;
        if (c == u'(' && !m.patterns && !m.expectName && m.words.size() == 1) markAfter(QStringLiteral("a function definition"));
        if (c == u')' && m.patterns) {
            m.patterns = false;
        }
        endCommand(m);
        if (c == u';') {
            if (semicolon && m.cases > 0) m.patterns = true;  // ;; ends a branch of a case
            m.semicolon = true;
        }
    }

    // Why the value of a variable expanded here would not stay data; nothing where it does.
    QString expansionRisk() const {
        for (const Frame& f : frames_) {
            if (f.kind == Kind::arith) return QStringLiteral("is evaluated as arithmetic");
            if (f.kind == Kind::brace && patternOperator(f.text)) return QStringLiteral("is a pattern of ${…}");
        }
        const int at = commandAt();
        if (at >= 0) {
            const Command& m = frames_[at].command;
            if (m.inWord && m.patterns && !m.target) return QStringLiteral("is a case pattern");
            if (m.inWord && m.named && !isAssignment(m.raw)) return QStringLiteral("names the command to run");
            // An assignment's value is not split.
            if (m.inWord && m.named && at + 1 == int(frames_.size())) return {};
        }
        if (!expandingQuoted()) return QStringLiteral("is expanded unquoted, where the shell splits it");
        return {};
    }
    // A variable was expanded: one that keeps a value must not be where it is unsafe.
    void expanded(const QString& name, const QString& risk) {
        if (!tainted_.contains(name)) return;
        if (const int at = commandAt(); at >= 0) frames_[at].command.carries = true;
        if (!risk.isEmpty() && refusal_.isEmpty())
            refusal_ = u'$' + name + QStringLiteral(" holds what a placeholder was filled with and ") + risk + u'.';
    }

    // Why a value must not stand in the word of the placeholder about to be written, at
    // any level; nothing when it stays data there.
    QString roleRefusal() const {
        const int at = commandAt();
        if (at < 0) return {};
        for (int i = 0; i <= at; ++i) {
            if (!isCommandKind(frames_[i].kind)) continue;
            const Command& m = frames_[i].command;
            bool target = m.target, patterns = m.patterns, named = m.named;
            QString raw = m.raw;
            if (!m.inWord) {
                if (i != at) continue;
                target = m.targetNext;
                patterns = !target && m.patterns;
                named = !target && !patterns && m.expectName;
                raw.clear();
            }
            if (target) continue;
            if (patterns) return QStringLiteral("%1 stands in a case pattern, where it would be a pattern, not text.");
            if (named && !isAssignment(raw))
                return QStringLiteral("%1 stands where a command's name goes, so its value would run as a program.");
            for (const QString& w : m.words)
                if (readsProgram(baseName(w)))
                    return QStringLiteral("%1 is handed to ") + baseName(w) +
                           QStringLiteral(", which reads its arguments as a program.");
        }
        return {};
    }

    std::vector<Frame> frames_{Frame{}};
    std::vector<HereDoc> pending_;  // started on the current line, bodies still to come
    HereWord reader_;
    bool hereWord_ = false;
    HereOp hereOp_ = HereOp::none;
    bool escaped_ = false;
    bool heldBackslash_ = false;  // a backslash that a line break may turn into a continuation
    bool dollar_ = false;
    bool wordStart_ = true;
    bool parenOpened_ = false;  // a '(' at the start of a word just read
    QString word_;              // the letters of the word being read, from its start
    QString line_;              // the current line of a here-document body, as written
    bool lineStart_ = false;
    bool lineHasValue_ = false;  // written text stands in that line
    QString lost_;               // what the scan could not follow
    QString evaluator_;          // a command of the script that runs text as code
    QString after_;              // what changes the positional parameters or defines a function
    QString refusal_;            // why a value written already is not data
    QSet<QString> tainted_;      // variables that keep a value
    bool readingName_ = false;   // the name after a $ is being read
    QString name_;
    QString nameRisk_;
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
    ShellScan shell;
    bool filledAny = false;  // a value stands in the shell script
    auto refused = [](const QString& why) { return FilledScript{{}, {}, why}; };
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
            shell.settle();
            const ShellScan::Place place = shell.place();
            const QString written = templateText.mid(i, p->length);
            if (!place.refusal.isEmpty()) return refused(place.refusal.arg(written));
            // A script that sets the variables the values travel in could replace them.
            if (templateText.contains(ScriptRunner::valuePrefix()))
                return refused(QStringLiteral("The script uses the names %1…, which carry the values.")
                                   .arg(ScriptRunner::valuePrefix()));
            filledAny = true;
            if (place.spot == ShellScan::Spot::hereDocLiteral) {
                // Nothing expands in this body: the value itself is the text.
                out.text += value;
                if (const QString why = shell.wroteLiteral(value); !why.isEmpty()) return refused(why.arg(written));
                break;
            }
            // A variable's value ends at a NUL: the rest would be lost without a word.
            if (value.contains(QChar(0)))
                return refused(QStringLiteral("The value of %1 holds a NUL character, which no script can carry.").arg(written));
            out.values << value;
            const QString ref = QStringLiteral("${") + ScriptRunner::valueVariable(out.values.size()) + u'}';
            // A backslash before the placeholder would take our first character;
            // give it a line break, which the shell drops as a continuation.
            if (place.escaped && place.spot != ShellScan::Spot::singleQuoted) out.text += u'\n';
            QString reference;
            switch (place.spot) {
            case ShellScan::Spot::unquoted:
            case ShellScan::Spot::comment: reference = u'"' + ref + u'"'; break;
            // Neither splits nor globs: the expansion stays one piece of text.
            case ShellScan::Spot::doubleQuoted:
            case ShellScan::Spot::hereDocExpanding: reference = ref; break;
            case ShellScan::Spot::singleQuoted: reference = QStringLiteral("'\"") + ref + QStringLiteral("\"'"); break;
            case ShellScan::Spot::hereDocLiteral: break;
            }
            out.text += reference;
            shell.wroteReference(reference, written);
            break;
        }
        }
        i += p->length;
    }
    if (filledAny)
        if (const QString why = shell.finish(); !why.isEmpty()) return refused(why);
    return out;
}

QString substitutePlain(const QString& templateText, const ParameterMap& parameters) {
    return substitute(templateText, parameters, QString()).text;
}

QSet<QString> declaredParameters(const Action& action) {
    QSet<QString> names;
    if (action.parameters) {
        for (const QString& n : action.parameters->required.value_or(QStringList())) names.insert(n);
        for (const QString& n : action.parameters->optional.value_or(QStringList())) names.insert(n);
        for (auto it = action.parameters->parameterDefinitions.begin(); it != action.parameters->parameterDefinitions.end(); ++it)
            names.insert(it.key());
    }
    auto placeholdersOf = [&names](const QString& text) {
        QRegularExpressionMatchIterator it = doubleBracePattern().globalMatch(text);
        while (it.hasNext()) names.insert(it.next().captured(1));
    };
    placeholdersOf(action.script);
    if (action.successMessage) placeholdersOf(*action.successMessage);
    return names;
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
    // A mail address takes only mail fields.
    if (isMailAddress(address)) return address;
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

namespace {
bool asciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
// A letter of an internationalised address (RFC 6532).
bool wideLetter(QChar c) { return c.unicode() >= 0x80 && (c.isLetterOrNumber() || c.isMark()); }

// What a list of addresses may hold unencoded in a mailto: address: the unreserved
// characters and the delimiters that end neither an address nor a field (RFC 6068
// wants '&', ';', '=', '/', '?', '#', '[' and ']' percent-encoded there).
bool rawAddressCharacter(QChar c) {
    return asciiLetterOrDigit(c) || wideLetter(c) || QStringView(u"-._~!$'()*+,:@%").contains(c);
}

bool atext(QChar c) { return asciiLetterOrDigit(c) || wideLetter(c) || QStringView(u"!#$%&'*+-/=?^_`{|}~").contains(c); }

bool dotAtom(QStringView s) {
    if (s.isEmpty() || s.front() == u'.' || s.back() == u'.' || s.contains(QLatin1String(".."))) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c == u'.' || atext(c); });
}

bool quotedString(QStringView s) {
    if (s.size() < 2 || s.front() != u'"' || s.back() != u'"') return false;
    for (qsizetype i = 1; i + 1 < s.size(); ++i) {
        const QChar c = s[i];
        const bool printable = (c.unicode() >= 0x20 && c.unicode() < 0x7F) || wideLetter(c);
        if (c == u'\\') {
            ++i;
            const QChar next = i + 1 < s.size() ? s[i] : QChar();
            if (!((next.unicode() >= 0x20 && next.unicode() < 0x7F) || wideLetter(next))) return false;
        } else if (c == u'"' || !printable) {
            return false;
        }
    }
    return true;
}

// local-part "@" domain, as RFC 6068 takes it from RFC 5322 (no obsolete forms).
bool addrSpec(QStringView s) {
    const qsizetype at = s.lastIndexOf(u'@');
    if (at <= 0) return false;
    const QStringView local = s.left(at), domain = s.mid(at + 1);
    if (!dotAtom(local) && !quotedString(local)) return false;
    if (dotAtom(domain)) return true;
    if (domain.size() < 2 || domain.front() != u'[' || domain.back() != u']') return false;
    const QStringView literal = domain.mid(1, domain.size() - 2);
    return std::all_of(literal.begin(), literal.end(), [](QChar c) {
        return c.unicode() >= 33 && c.unicode() <= 126 && c != u'[' && c != u']' && c != u'\\';
    });
}

enum class AddressList { valid, brokenEscape, invalid };

// `raw` as a list of addresses in a mailto: address: unencoded only where allowed,
// ',' between the addresses, each of them an addr-spec once decoded.
AddressList readAddressList(const QString& raw) {
    if (raw.isEmpty() || !std::all_of(raw.begin(), raw.end(), rawAddressCharacter)) return AddressList::invalid;
    for (const QString& piece : raw.split(u',')) {
        const std::optional<QString> address = percentDecode(piece);
        if (!address) return AddressList::brokenEscape;
        if (!addrSpec(*address)) return AddressList::invalid;
    }
    return AddressList::valid;
}
}  // namespace

MailFields mailFieldsOnly(const QString& address) {
    MailFields out;
    if (!isMailAddress(address)) {
        out.address = address;
        return out;
    }
    auto refuse = [&out](const QString& why) {
        out.address.clear();
        out.refusal = why;
        return out;
    };
    auto brokenEscape = [&refuse](const QString& part) {
        return refuse(QStringLiteral("“%1” holds a broken percent escape").arg(part));
    };
    static const QStringList kept{QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("bcc"),
                                  QStringLiteral("subject"), QStringLiteral("body")};
    const qsizetype scheme = QStringLiteral("mailto:").size();
    const qsizetype hash = address.indexOf(u'#');
    const QString beforeFragment = hash < 0 ? address : address.left(hash);
    if (hash >= 0) out.dropped << address.mid(hash);
    const qsizetype question = beforeFragment.indexOf(u'?');
    const QString recipients = beforeFragment.mid(scheme, question < 0 ? -1 : question - scheme);
    if (!recipients.isEmpty()) {
        const AddressList read = readAddressList(recipients);
        if (read == AddressList::brokenEscape) return brokenEscape(recipients);
        if (read == AddressList::invalid)
            return refuse(QStringLiteral("the recipients “%1” are not a list of mail addresses").arg(recipients));
    }
    QStringList fields;
    if (question >= 0) {
        // After the first '?' every '?' is part of a value, and only '&' separates fields.
        for (const QString& part : beforeFragment.mid(question + 1).split(u'&')) {
            if (part.isEmpty()) continue;
            const qsizetype eq = part.indexOf(u'=');
            const QString rawName = eq < 0 ? part : part.left(eq);
            // Mail programs compare names without case, after decoding them.
            const std::optional<QString> name = percentDecode(rawName);
            if (!name) return brokenEscape(rawName);
            const QString lower = name->toLower();
            if (eq < 0 || !kept.contains(lower)) {
                out.dropped << *name;
                continue;
            }
            const QString rawValue = part.mid(eq + 1);
            if (lower == u"subject" || lower == u"body") {
                const std::optional<QString> value = percentDecode(rawValue);
                if (!value) return brokenEscape(rawValue);
                fields << lower + u'=' + percentEncode(*value);
                continue;
            }
            const AddressList read = readAddressList(rawValue);
            if (read == AddressList::brokenEscape) return brokenEscape(rawValue);
            if (read == AddressList::invalid)
                return refuse(QStringLiteral("the %1 field “%2” is not a list of mail addresses").arg(lower, rawValue));
            fields << lower + u'=' + rawValue;
        }
    }
    if (recipients.isEmpty() && fields.isEmpty()) return refuse(QStringLiteral("it names no recipient and no field"));
    out.address = QStringLiteral("mailto:") + recipients;
    if (!fields.isEmpty()) out.address += u'?' + fields.join(u'&');
    return out;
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
