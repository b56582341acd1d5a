// The lexical scan that fills shell templates, in two kinds of input.
//
// Raw input: a template, a NUL, and one value, checked in the process: values only
// travel in their variables or as the text of a literal here-document; a refusal
// that is not about the value does not depend on it; and a filled script leaves the
// shell where the template left it, so a placeholder appended after it lands
// unquoted, as one argument.
//
// Input that starts with byte 1: the rest chooses a shell fragment from a small
// grammar (quotes, comments, here-documents, $( ), backquotes, ${ } with defaults
// and patterns, $(( )), case, groups, eval, trap, alias, function definitions, set
// and shift, ., line continuations anywhere). The same in-process checks run on it; then what the
// scan accepts is run by dash against the real shell. The fragment can only call
// two recording functions, whose words are written to a file: the marker value must
// arrive whole in every word that holds a piece of it, never as code, and never as
// an unexpanded reference. The shell runs with a PATH that finds nothing, no
// terminal, an empty working folder and a deadline, so nothing it does can reach
// outside or hang.
#include "FuzzSupport.h"
#include "actions/ActionTemplates.h"
#include "platform/ScriptRunner.h"

#include <QRegularExpression>
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
using ActionTemplates::FilledScript;
using ActionTemplates::ParameterMap;

FilledScript fill(const QString& templateText, const QString& value) {
    return ActionTemplates::substitute(templateText, ParameterMap{{QStringLiteral("v"), value}, {QStringLiteral("w"), QStringLiteral("x y")}},
                                       QStringLiteral("shell"));
}
// Refusals that name the value rather than the template.
bool aboutTheValue(const QString& refusal) {
    return refusal.contains(QLatin1String("value of")) || refusal.contains(QLatin1String("a value"));
}

void checkInProcess(const QString& templateText, const QString& value, const FilledScript& filled) {
    if (!filled.refusal.isEmpty()) {
        FUZZ_CHECK(filled.text.isEmpty() && filled.values.isEmpty());
        if (!aboutTheValue(filled.refusal)) FUZZ_CHECK(!fill(templateText, QStringLiteral("plain")).refusal.isEmpty());
        return;
    }
    const QString encoded = ActionTemplates::percentEncode(value);
    for (const QString& a : filled.values)
        FUZZ_CHECK(a.isEmpty() || a == value || a == encoded || a == QLatin1String("x y") || a == QLatin1String("x%20y"));
    for (qsizetype n = 1; n <= filled.values.size(); ++n)
        FUZZ_CHECK(filled.text.contains(QStringLiteral("${") + ScriptRunner::valueVariable(n) + u'}'));
    // A filled script was checked to end with every construct closed; what was
    // written into it must not have changed that. The probe's name cannot occur in
    // the input, which stops at its first NUL; the '}' before it ends any "{{" left
    // open at the end of the text. Text with "{{" in it (a default, a literal value)
    // would be read as placeholders again. The references are renamed to a name of
    // the same length that a script may use; the probe is an argument of ':'. What
    // the template's commands leave behind (a case pattern still to come, a function
    // definition, set or shift) may refuse it.
    if (filled.values.isEmpty() || filled.text.contains(QLatin1String("{{"))) return;
    const QString probeName(QChar(0));
    QString renamed = filled.text;
    renamed.replace(ScriptRunner::valuePrefix(), QStringLiteral("WISPERTAIL_PROBED_"));
    const FilledScript probe = ActionTemplates::substitute(renamed + QStringLiteral("\n}\n: {{") + probeName + QStringLiteral("}}"),
                                                           ParameterMap{{probeName, QStringLiteral("p")}}, QStringLiteral("shell"));
    if (probe.refusal.contains(QLatin1String("comes after")) || probe.refusal.contains(QLatin1String("case pattern"))) return;
    FUZZ_CHECK(probe.refusal.isEmpty());
    FUZZ_CHECK(!probe.values.isEmpty() && probe.values.last() == QLatin1String("p"));
    FUZZ_CHECK(probe.text.endsWith(QStringLiteral("\"${") + ScriptRunner::valueVariable(probe.values.size()) + QStringLiteral("}\"")));
}

// --- fragments ------------------------------------------------------------------

// Shell text that the shell would run if it were code, between two markers that
// show where the value starts and ends. No line of it can be a delimiter below, and
// none starts with a tab.
const QString kMarked = QStringLiteral("@1@ it's \"q\" \\ $(Z9q) `Z9q`;Z9q;* ?[a] {v}\nZ9q\t&& Z9q #@2@");

// Chooses a fragment from the input. Its words are letters, quotes, escapes,
// expansions of an unset variable and of y (with defaults and patterns) and the
// positional parameters; its commands are r (records its words), i (records its
// standard input), ':', the shell's own keywords, eval, trap, alias (z), set, shift,
// . /dev/null and f, which it may define. It has no redirection but here-documents,
// no pipeline and no background job, so it cannot write a file.
class Fragment {
public:
    explicit Fragment(FuzzedDataProvider& in) : in_(in) {}

    QString make() {
        const int lines = pick(4) + 1;
        for (int l = 0; l < lines && in_.remaining_bytes() > 0; ++l) line();
        // Line continuations and stray characters anywhere, placeholders included.
        const int continuations = pick(4);
        for (int k = 0; k < continuations; ++k) text_.insert(pick(int(text_.size()) + 1), QStringLiteral("\\\n"));
        static const char stray[] = {'\'', '"', '#', '\\', '\n', ' ', '`', '{', '}', ';', '<', '-', '$', '\t'};
        const int strays = pick(3);
        for (int k = 0; k < strays; ++k)
            text_.insert(pick(int(text_.size()) + 1), QChar::fromLatin1(stray[pick(int(sizeof stray))]));
        return text_;
    }

private:
    int pick(int n) { return n <= 1 ? 0 : in_.ConsumeIntegralInRange<int>(0, n - 1); }
    bool deepEnough() const { return depth_ >= 3 || text_.size() > 600; }
    template <std::size_t N>
    void one(const char* const (&choices)[N]) {
        text_ += QString::fromUtf8(choices[pick(int(N))]);
    }

    void placeholder() {
        static const char* const p[] = {"{{v}}", "{v}", "{{w}}", "{{v:d f}}", "{{u}}", "{{q:it's}}", "{{v}}"};
        one(p);
    }
    void plain() {
        static const char* const p[] = {"a", "x.tmp", "it", "-n", "https://e.org/?q=", "mailto:team?subject=", "EO"};
        one(p);
    }

    // One line: commands joined by ; && ||, then the bodies of its here-documents.
    void line() {
        const int commands = pick(3) + 1;
        for (int c = 0; c < commands; ++c) {
            if (c > 0) {
                static const char* const sep[] = {"; ", " && ", " || "};
                one(sep);
            }
            if (command()) break;  // a comment ends the line
        }
        text_ += u'\n';
        for (const Body& b : std::exchange(bodies_, {})) body(b);
    }

    // Returns whether the command was a comment.
    bool command() {
        ++depth_;
        bool comment = false;
        const int kind = deepEnough() ? pick(2) : pick(17);
        switch (kind) {
        case 0:
            text_ += u'r';
            for (int n = pick(4); n > 0; --n) {
                text_ += u' ';
                word();
            }
            break;
        case 1: hereDocument(); break;
        case 2:
            text_ += QStringLiteral("{ ");
            command();
            text_ += QStringLiteral("; }");
            break;
        case 3:
            text_ += QStringLiteral("( ");
            command();
            text_ += QStringLiteral(" )");
            break;
        case 4:
            text_ += QStringLiteral("y=");
            word();
            break;
        case 5:
            text_ += QStringLiteral("case ");
            word();
            text_ += QStringLiteral(" in ");
            word();
            text_ += QStringLiteral(") ");
            command();
            text_ += QStringLiteral(";; esac");
            break;
        case 6:
            text_ += QStringLiteral(": ");
            word();
            break;
        case 7:
            text_ += QStringLiteral("if ");
            command();
            text_ += QStringLiteral("; then ");
            command();
            text_ += QStringLiteral("; fi");
            break;
        case 8:
            text_ += QStringLiteral("eval ");
            word();
            break;
        case 9:
            text_ += QStringLiteral("trap ");
            word();
            text_ += QStringLiteral(" EXIT");
            break;
        case 10:
            // Takes effect from the next line on, where z may be called.
            text_ += QStringLiteral("alias z=");
            word();
            break;
        case 11:
            text_ += QStringLiteral("f() { ");
            command();
            text_ += QStringLiteral("; }");
            break;
        case 12: {
            static const char* const p[] = {"f ", "z ", "r \"$@\" ", "r $1 ", "r \"$1\" "};
            one(p);
            word();
            break;
        }
        case 13: {
            static const char* const p[] = {"set -- ", "set x ", "set -e; r ", "set -o noglob; r ", "shift; r "};
            one(p);
            word();
            break;
        }
        case 14:
            text_ += QStringLiteral(". /dev/null; r ");
            word();
            break;
        case 15:
            text_ += QStringLiteral("r $((1 + ");
            if (pick(2)) placeholder();
            else text_ += u'2';
            text_ += QStringLiteral("))");
            break;
        default:
            text_ += QStringLiteral("# ");
            for (int n = pick(4); n > 0; --n) {
                static const char* const p[] = {"it's", "\"", "a", "\\", " ", "`", "$("};
                if (pick(2)) placeholder();
                else one(p);
            }
            comment = true;
            break;
        }
        --depth_;
        return comment;
    }

    void word() {
        ++depth_;
        for (int n = pick(3) + 1; n > 0; --n) {
            switch (deepEnough() ? pick(3) : pick(9)) {
            case 0: plain(); break;
            case 1: placeholder(); break;
            case 2: {
                static const char* const p[] = {"\\'", "\\\"", "\\\\", "\\$", "\\#", "\\ ", "#", "$'a'"};
                one(p);
                break;
            }
            case 3: singleQuoted(); break;
            case 4: doubleQuoted(); break;
            case 5:
                text_ += QStringLiteral("$(");
                command();
                text_ += u')';
                break;
            case 6:
                text_ += u'`';
                text_ += QStringLiteral("r ");
                plain();
                if (pick(2)) placeholder();
                text_ += u'`';
                break;
            case 7: {
                static const char* const p[] = {"${u:-", "${u-", "${u:+", "${y#", "${y%%", "${y##", "${y%"};
                one(p);
                word();
                text_ += u'}';
                break;
            }
            default:
                text_ += QStringLiteral("$(");
                command();
                text_ += QStringLiteral("\n)");
                break;
            }
        }
        --depth_;
    }

    void singleQuoted() {
        text_ += u'\'';
        for (int n = pick(4); n > 0; --n) {
            static const char* const p[] = {"a", "\"", "\\", "$", "#", "BEGIN{print}", " ", "\n", "`"};
            if (pick(2)) placeholder();
            else one(p);
        }
        text_ += u'\'';
    }

    void doubleQuoted() {
        ++depth_;
        text_ += u'"';
        for (int n = pick(4); n > 0; --n) {
            switch (deepEnough() ? pick(3) : pick(7)) {
            case 0: plain(); break;
            case 1: placeholder(); break;
            case 2: {
                static const char* const p[] = {"'", "\\\"", "\\\\", "\\$", " ", "#", "\n", "\\`"};
                one(p);
                break;
            }
            case 3:
                text_ += QStringLiteral("$(");
                command();
                text_ += u')';
                break;
            case 4: {
                static const char* const p[] = {"${u:-", "${u-", "${u:+", "${y#", "${y%", "${y%%", "${y##"};
                one(p);
                if (pick(2)) placeholder();
                else plain();
                text_ += u'}';
                break;
            }
            case 5:
                text_ += QStringLiteral("`r ");
                plain();
                text_ += u'`';
                break;
            default: singleQuoted(); break;  // only letters here
            }
        }
        text_ += u'"';
        --depth_;
    }

    struct Body {
        QString delimiter;
        bool stripTabs = false;
    };
    void hereDocument() {
        static const char* const written[] = {"EOF", "'EOF'", "\"EOF\"", "\\EOF", "E'O'F", "E"};
        const bool strip = pick(2);
        text_ += QStringLiteral("i <<");
        if (strip) text_ += u'-';
        if (pick(2)) text_ += u' ';
        const int w = pick(6);
        text_ += QString::fromUtf8(written[w]);
        bodies_.push_back(Body{w == 5 ? QStringLiteral("E") : QStringLiteral("EOF"), strip});
    }
    void body(const Body& b) {
        for (int n = pick(3) + 1; n > 0; --n) {
            if (b.stripTabs && pick(2)) text_ += u'\t';
            for (int p = pick(4); p > 0; --p) {
                static const char* const parts[] = {"don't", "\"", "$(r a)", "`r a`", "\\", "EO", "$", " ", "${u:-x}"};
                if (pick(2)) placeholder();
                else one(parts);
            }
            text_ += u'\n';
        }
        if (b.stripTabs && pick(2)) text_ += u'\t';
        text_ += b.delimiter + u'\n';
    }

    FuzzedDataProvider& in_;
    QString text_;
    std::vector<Body> bodies_;
    int depth_ = 0;
};

// --- the shell ------------------------------------------------------------------

// r writes "A" and each word, i writes "I" and its standard input, Z9q (named in the
// value only) writes "H": each record ends in byte 1. Their own variables, and the
// values' (WISPERTAIL_VALUE_<n>), have names that no fragment can spell, so a stray
// '$' cannot expand a value unquoted on the fragment's behalf; the positional
// parameters ("$@", $1) hold none.
const char kPrelude[] =
    "r() { printf 'A%s\\001' \"$@\" >&9; }\n"
    "i() { Z9s=; while IFS= read -r Z9l; do Z9s=\"$Z9s$Z9l\n\"; done; printf 'I%s\\001' \"$Z9s\" >&9; }\n"
    "Z9q() { printf 'H\\001' >&9; }\n";

struct Shell {
    std::string dash;
    std::string folder;  // empty working folder
    int records = -1;    // the file the records go to
};

// Made once and never destroyed: the exit handler below still reads it.
Shell& shell() {
    static Shell* const s = [] {
        auto* s = new Shell;
        for (const char* path : {"/bin/dash", "/usr/bin/dash"})
            if (::access(path, X_OK) == 0) {
                s->dash = path;
                break;
            }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wispertail-shell.XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            s->dash.clear();
            return s;
        }
        s->folder = pattern;
        s->records = ::open((s->folder + "/.records").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (s->records < 0) s->dash.clear();
        std::atexit([] {
            const Shell& me = shell();
            if (me.folder.empty()) return;
            ::unlink((me.folder + "/.records").c_str());
            ::rmdir(me.folder.c_str());
        });
        return s;
    }();
    return *s;
}

struct Outcome {
    bool ran = false;  // ended by itself within the deadline
    int status = 0;
    QByteArray records;
};

// Runs dash with `options` and the script, the values in their variables.
Outcome runDash(const std::vector<std::string>& options, const QByteArray& script, const QStringList& values) {
    Outcome o;
    Shell& s = shell();
    if (s.dash.empty()) return o;
    if (::ftruncate(s.records, 0) != 0) return o;

    std::vector<std::string> args{"dash"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(script.toStdString());
    args.push_back("sh");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables{"PATH=/nonexistent-wispertail", "LC_ALL=C"};
    for (qsizetype n = 1; n <= values.size(); ++n)
        variables.push_back((ScriptRunner::valueVariable(n) + u'=' + values.at(n - 1)).toStdString());
    std::vector<char*> env;
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, s.records, 9);
    posix_spawn_file_actions_addchdir_np(&actions, s.folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, s.dash.c_str(), &actions, &attributes, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return o;

    // A fragment has no loop and no background job; a run that outlives its deadline
    // is stopped with its subshells (the shell leads their group until it is reaped)
    // and not judged.
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            o.ran = true;
            o.status = status;
            break;
        }
        if (done < 0 && errno != EINTR) return o;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > 2000) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            return o;
        }
        const timespec pause{0, 50000};
        ::nanosleep(&pause, nullptr);
    }
    const off_t size = ::lseek(s.records, 0, SEEK_END);
    if (size > 0 && size < (1 << 24)) {
        o.records.resize(qsizetype(size));
        if (::pread(s.records, o.records.data(), size_t(size), 0) != size) o.records.clear();
    }
    return o;
}

qsizetype occurrences(const QString& text, const QString& what) { return text.count(what); }

// A finding shows the script that made it, not only the input bytes.
#define SHELL_CHECK(condition, filled, record)                                                          \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "-- template:\n%s\n-- filled:\n%s\n-- record: %s\n",                   \
                         qPrintable(templateText), qPrintable((filled).text), (record).constData());   \
            FUZZ_CHECK(condition);                                                                    \
        }                                                                                             \
    } while (false)

void checkInTheShell(const QString& templateText, const FilledScript& filled) {
    if (shell().dash.empty()) return;
    const Outcome run = runDash({"-c"}, QByteArray(kPrelude) + filled.text.toUtf8(), filled.values);
    if (!run.ran) return;
    const QString encoded = ActionTemplates::percentEncode(kMarked);
    static const QRegularExpression reference(QStringLiteral("\\$\\{WISPERTAIL_VALUE_[0-9]+\\}"));
    for (const QByteArray& record : run.records.split('\1')) {
        if (record.isEmpty()) continue;
        // The value ran as code.
        SHELL_CHECK(record != "H", filled, record);
        const QString word = QString::fromUtf8(record.mid(1));
        // Every piece of the value comes with the whole of it: nothing split it or
        // ended it early.
        const qsizetype whole = occurrences(word, kMarked);
        SHELL_CHECK(occurrences(word, QStringLiteral("@1@")) == whole, filled, record);
        SHELL_CHECK(occurrences(word, QStringLiteral("@2@")) == whole, filled, record);
        const qsizetype wholeEncoded = occurrences(word, encoded);
        SHELL_CHECK(occurrences(word, QStringLiteral("%401%40")) == wholeEncoded, filled, record);
        SHELL_CHECK(occurrences(word, QStringLiteral("%402%40")) == wholeEncoded, filled, record);
        // A reference the shell read where it does not expand.
        SHELL_CHECK(!reference.match(word).hasMatch(), filled, record);
    }
    // Where the value stands in the script itself, it must not change how the
    // shell parses it.
    const FilledScript plain = fill(templateText, QStringLiteral("plain"));
    if (plain.refusal.isEmpty() && plain.text != filled.text) {
        const Outcome a = runDash({"-n", "-c"}, filled.text.toUtf8(), {});
        const Outcome b = runDash({"-n", "-c"}, plain.text.toUtf8(), {});
        if (a.ran && b.ran) SHELL_CHECK(a.status == b.status, filled, QByteArray("dash -n differs"));
    }
}
}  // namespace

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 1) {
        FuzzedDataProvider in(data + 1, size - 1);
        const QString templateText = Fragment(in).make();
        const FilledScript filled = fill(templateText, kMarked);
        checkInProcess(templateText, kMarked, filled);
        // A value travels in its variable or stands in a literal body.
        if (filled.refusal.isEmpty() && (!filled.values.isEmpty() || filled.text.contains(QLatin1String("@1@"))))
            checkInTheShell(templateText, filled);
        return 0;
    }
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QString templateText = QString::fromUtf8(nul < 0 ? input : input.left(nul));
    const QString value = nul < 0 ? QStringLiteral("'\n$(id)`id`\"") : QString::fromUtf8(input.mid(nul + 1));
    checkInProcess(templateText, value, fill(templateText, value));
    return 0;
}
