/*
 * Finds the desktop entry a window belongs to and lists entries for a picker. A scan walks the
 * folders, parses each entry file and fills entries_ together with three hashes that hold indexes
 * into it. identify and applications take the mutex, compare directory mtimes with stamps_ and
 * rebuild the whole index when one differs. identify then tries the WM_CLASS names against the
 * hashes and, in between, the process's executable as /proc shows it. readEntry parses one file
 * and leaves the index alone.
 */
#include "platform/linux/ApplicationIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Counted from 0 at the top folder, so folders up to eight levels below it are listed; one at
// level nine gets a stamp but is not read.
constexpr int kMaxDepth = 8;
constexpr qint64 kMaxEntryBytes = 256 * 1024;
// Timestamps are coarser than a scan is quick: a folder changed this recently
// may change again within the same tick unseen, so the next question scans again.
constexpr qint64 kRacyWindowNs = 1'000'000'000;

// A failed stat gives -1, so a missing folder compares equal to its stamp until it appears.
qint64 mtimeNs(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Uses the wall clock because file timestamps do too; a monotonic clock could not be compared with
// them.
qint64 nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The string escapes of the desktop entry format.
QString unescape(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown escape keeps its backslash, so the \" of a quoted Exec argument survives for
        // execArguments to decode.
        default: out += c; out += next; break;
        }
    }
    return out;
}

// Splits an Exec value into its arguments, with the format's double quoting.
QStringList execArguments(const QString& exec) {
    // For example, "/opt/My App/run" %U with its quotes gives two arguments, /opt/My App/run and
    // %U. An unclosed quote runs to the end of the value and still yields an argument.
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            // A backslash escapes the next character inside quotes; outside them it is an ordinary
            // character.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) current += exec.at(++i);
            else if (c == QLatin1Char('"')) quoted = false;
            else current += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument) args << current;
            current.clear();
            inArgument = false;
        } else {
            if (c == QLatin1Char('"')) quoted = true;
            else current += c;
            // An opening quote also starts an argument, so "" yields an empty one instead of
            // vanishing.
            inArgument = true;
        }
    }
    if (inArgument) args << current;
    return args;
}

bool isFieldCode(const QString& arg) {
    return arg.size() == 2 && arg.at(0) == QLatin1Char('%') && QStringLiteral("fFuUickdDnNvm").contains(arg.at(1));
}

// The program of an Exec line that starts one program with nothing but the
// launcher's field codes after it. A command with arguments of its own
// ("python3 tool.py", "sh -c ...", "flatpak run ...") says nothing about which
// process it ends up as, so it gives none.
QString plainProgram(const QString& exec) {
    // "env LANG=C viewer %U" gives "viewer", while "viewer --new %U" gives nothing because --new
    // is no field code.
    const QStringList args = execArguments(exec);
    qsizetype i = 0;
    if (i < args.size() && args.at(i) == QLatin1String("env")) {
        ++i;
        // Skips the assignments after env. An option such as -u ends the loop and makes the check
        // below give up.
        while (i < args.size() && args.at(i).contains(QLatin1Char('=')) && !args.at(i).startsWith(QLatin1Char('-')))
            ++i;
    }
    if (i >= args.size() || args.at(i).startsWith(QLatin1Char('-'))) return {};
    for (qsizetype j = i + 1; j < args.size(); ++j)
        if (!isFieldCode(args.at(j))) return {};
    return args.at(i);
}

// An entry with NoDisplay can still be usable: it identifies windows and is left out just in
// applications().
struct ParsedEntry {
    bool usable = false;  // an application that is not hidden
    QString name;
    QString startupWMClass;
    QString icon;
    bool noDisplay = false;
    QStringList programs;
};

// An unreadable file returns the default value, which is not usable. When a key is repeated in the
// main group, the last value wins.
ParsedEntry parseEntry(const QString& path, const QStringList& languages) {
    ParsedEntry parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return parsed;
    const QString text = QString::fromUtf8(file.read(kMaxEntryBytes));
    bool inMainGroup = false;
    bool application = false;
    bool hidden = false;
    QString exec;
    QString tryExec;
    QHash<QString, QString> localizedNames;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Action groups after the main one carry their own Name and Exec, which would
            // overwrite the application's if reading went on.
            if (inMainGroup) break;  // the main group is over
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QStringView key = line.left(eq).trimmed();
        const QString value = unescape(line.mid(eq + 1).trimmed());
        // For a localized key the brackets are cut off: "Name[de]" has 8 characters, so mid(5, 2)
        // gives "de".
        if (key == QLatin1String("Type")) application = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden")) hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Name")) parsed.name = value;
        else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']')))
            localizedNames.insert(key.mid(5, key.size() - 6).toString(), value);
        else if (key == QLatin1String("StartupWMClass")) parsed.startupWMClass = value;
        else if (key == QLatin1String("Icon")) parsed.icon = value;
        else if (key == QLatin1String("NoDisplay")) parsed.noDisplay = value == QLatin1String("true");
        else if (key == QLatin1String("Exec")) exec = value;
        else if (key == QLatin1String("TryExec")) tryExec = value;
    }
    // The languages come best first, so the first non-empty translation replaces the plain Name,
    // wherever each stood in the file.
    for (const QString& language : languages) {
        if (auto it = localizedNames.constFind(language); it != localizedNames.constEnd() && !it->isEmpty()) {
            parsed.name = *it;
            break;
        }
    }
    parsed.usable = application && !hidden;
    // TryExec counts even when Exec gives no plain program: Exec "python3 tool.py" with TryExec
    // "tool" leaves just "tool".
    if (const QString program = plainProgram(exec); !program.isEmpty()) parsed.programs << program;
    if (!tryExec.isEmpty() && !parsed.programs.contains(tryExec)) parsed.programs << tryExec;
    return parsed;
}

// A program name or path as the file it starts; empty when there is none.
QString resolveProgram(const QString& program) {
    // Symlinks are resolved so that both sides of a comparison name the same file. A relative path
    // with a slash is refused, as the folder it starts from is unknown; a bare name is searched in
    // PATH. A file that does not exist gives an empty result.
    if (program.isEmpty()) return {};
    if (program.startsWith(QLatin1Char('/'))) return QFileInfo(program).canonicalFilePath();
    if (program.contains(QLatin1Char('/'))) return {};
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
}

QString readLink(const QString& path) {
    char buffer[4096];
    // readlink adds no terminator, so the length must come from n. A completely filled buffer may
    // hold a cut-off path and counts as failure.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer) return {};
    QString target = QFile::decodeName(QByteArray(buffer, int(n)));
    // The binary was replaced since the process started (an upgrade): its old path still names it.
    if (target.endsWith(QLatin1String(" (deleted)"))) target.chop(10);
    return target;
}
}  // namespace

// Reads no folder yet; indexed_ is still false, which makes the first question scan.
ApplicationIdentity::ApplicationIdentity(QStringList applicationDirs, QStringList languages)
    : dirs_(std::move(applicationDirs)), languages_(std::move(languages)) {}

ApplicationIdentity& ApplicationIdentity::shared() {
    static ApplicationIdentity instance;
    return instance;
}

QStringList ApplicationIdentity::standardApplicationDirs() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative XDG_DATA_HOME falls back to the default under the home directory.
    if (!dataHome.startsWith(QLatin1Char('/'))) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList dirs{dataHome + QStringLiteral("/applications")};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!dir.startsWith(QLatin1Char('/'))) continue;
        // Cleaning makes "/usr/share/" and "/usr/share" equal, so a folder listed twice keeps its
        // first, higher place.
        const QString applications = QDir::cleanPath(dir) + QStringLiteral("/applications");
        if (!dirs.contains(applications)) dirs << applications;
    }
    return dirs;
}

QStringList ApplicationIdentity::messageLanguages() {
    QString value;
    // The first variable that is not empty decides alone; the later ones are not consulted.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = qEnvironmentVariable(name);
        if (!value.isEmpty()) break;
    }
    if (value.isEmpty() || value == QLatin1String("C") || value == QLatin1String("POSIX")) return {};
    QString modifier;
    // "de_DE.UTF-8@euro" is taken apart from the right: "euro" first, then the charset, then "DE".
    // The result is de_DE@euro, de_DE, de@euro, de.
    if (const qsizetype at = value.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = value.mid(at + 1);
        value.truncate(at);
    }
    if (const qsizetype dot = value.indexOf(QLatin1Char('.')); dot >= 0) value.truncate(dot);
    QString language = value;
    QString country;
    if (const qsizetype underscore = value.indexOf(QLatin1Char('_')); underscore >= 0) {
        language = value.left(underscore);
        country = value.mid(underscore + 1);
    }
    // "C.UTF-8" passes the first check and becomes plain "C" once its charset is cut.
    if (language.isEmpty() || language == QLatin1String("C")) return {};
    QStringList out;
    if (!country.isEmpty() && !modifier.isEmpty()) out << language + '_' + country + '@' + modifier;
    if (!country.isEmpty()) out << language + '_' + country;
    if (!modifier.isEmpty()) out << language + '@' + modifier;
    out << language;
    return out;
}

ApplicationIdentity::Identity ApplicationIdentity::identify(qint64 pid, const QString& wmInstance,
                                                            const QString& wmClass) {
    // Held to the end, since the process lookup fills caches inside entries_ and a rebuild would
    // invalidate the index found.
    QMutexLocker lock(&mutex_);
    refreshIfStale();
    const QString cls = wmClass.toLower();
    const QString instance = wmInstance.toLower();
    std::optional<int> found;
    // Does nothing once an entry is found, so the order of the calls below is the order of
    // precedence.
    auto lookup = [&](const QHash<QString, int>& table, const QString& key) {
        if (found || key.isEmpty()) return;
        if (auto it = table.constFind(key); it != table.constEnd()) found = *it;
    };
    lookup(byWmClass_, cls);
    lookup(byWmClass_, instance);
    lookup(byId_, cls);
    // Goes before the instance lookup, so a match on the running executable beats an id that
    // merely equals the instance name.
    if (!found && pid > 0) found = entryStartingProcess(pid);
    lookup(byId_, instance);

    // Both names may be empty, in which case the identity is empty too.
    const QString fallback = wmClass.isEmpty() ? wmInstance : wmClass;
    if (!found) return {fallback, fallback, false, {}};
    const Entry& entry = entries_.at(*found);
    return {entry.id, entry.name.isEmpty() ? fallback : entry.name, true, entry.icon};
}

QList<ApplicationIdentity::Listed> ApplicationIdentity::applications() {
    QMutexLocker lock(&mutex_);
    refreshIfStale();
    QList<Listed> out;
    for (const Entry& entry : entries_)
        if (!entry.noDisplay) out << Listed{entry.id, entry.name.isEmpty() ? entry.id : entry.name, entry.icon};
    return out;
}

// Takes no lock: it touches just languages_, which is set in the constructor and not changed
// afterwards. NoDisplay is ignored here.
std::optional<ApplicationIdentity::Listed> ApplicationIdentity::readEntry(const QString& path) {
    const QFileInfo info(path);
    if (!info.fileName().endsWith(QLatin1String(".desktop"))) return std::nullopt;
    const ParsedEntry parsed = parseEntry(path, languages_);
    if (!parsed.usable) return std::nullopt;
    const QString id = info.fileName().chopped(8);
    return Listed{id, parsed.name.isEmpty() ? id : parsed.name, parsed.icon};
}

// Gathers the process's canonical paths from its exe link and its argv[0], then looks for the
// single entry with a program that resolves to one of them. Without a usable path there is no
// answer.
std::optional<int> ApplicationIdentity::entryStartingProcess(qint64 pid) {
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QStringList paths;
    QSet<QString> names;
    const QString exe = readLink(proc + QStringLiteral("exe"));
    if (!exe.isEmpty()) {
        names.insert(QFileInfo(exe).fileName());
        const QString canonical = QFileInfo(exe).canonicalFilePath();
        // A binary that no longer exists has no canonical path, so the link's own target is used.
        paths << (canonical.isEmpty() ? exe : canonical);
    }
    QFile cmdline(proc + QStringLiteral("cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = cmdline.read(4096);
        const QString argv0 = QFile::decodeName(bytes.left(bytes.indexOf('\0')));
        if (!argv0.isEmpty()) {
            names.insert(QFileInfo(argv0).fileName());
            if (const QString resolved = resolveProgram(argv0); !resolved.isEmpty()) paths << resolved;
        }
    }
    // byProgram_ is keyed by names as the entries write them, so names from before and after
    // symlink resolution are both tried. With "viewer" linking to /opt/v/viewer-bin, exe gives
    // "viewer-bin" but argv[0] can give "viewer", which finds the entry.
    for (const QString& path : paths) names.insert(QFileInfo(path).fileName());
    if (paths.isEmpty()) return std::nullopt;

    // A set, so an entry reached through two names counts once in the uniqueness check.
    QSet<int> matches;
    for (const QString& name : names) {
        // The name narrows the candidates first; programs are resolved on disk for these entries
        // alone.
        for (const int index : byProgram_.values(name)) {
            for (const QString& program : resolvedPrograms(entries_[index]))
                if (paths.contains(program)) matches.insert(index);
        }
    }
    // Several entries start the same program: it tells them apart no better than nothing.
    if (matches.size() != 1) return std::nullopt;
    return *matches.constBegin();
}

// Works once per entry and keeps the result until the next rebuild. Programs that resolve to
// nothing are dropped. The returned reference points into entries_, so it must not outlive the
// lock.
const QStringList& ApplicationIdentity::resolvedPrograms(Entry& entry) {
    if (!entry.resolvedDone) {
        for (const QString& program : entry.programs)
            if (const QString path = resolveProgram(program); !path.isEmpty()) entry.resolved << path;
        entry.resolvedDone = true;
    }
    return entry.resolved;
}

// A directory's mtime moves when a name in it is added, removed or renamed. A stamp of -2 equals
// no result of mtimeNs for a normal folder, so it forces a scan.
void ApplicationIdentity::refreshIfStale() {
    bool stale = !indexed_;
    for (auto it = stamps_.constBegin(); !stale && it != stamps_.constEnd(); ++it) stale = mtimeNs(it.key()) != *it;
    if (stale) rebuild();
}

void ApplicationIdentity::rebuild() {
    // All of these go together: the hashes hold positions in entries_ and would point at wrong
    // entries if one were kept.
    entries_.clear();
    byWmClass_.clear();
    byId_.clear();
    byProgram_.clear();
    stamps_.clear();
    // Taken before the scan so that changes made during it count as recent. With a start at 11.0
    // s, a folder stamped 10.4 s becomes -2 and one stamped 9.0 s keeps its stamp; -1 for a
    // missing folder stays as well.
    const qint64 started = nowNs();
    QSet<QString> seen;
    // One set of ids serves all folders, which is what lets an earlier folder hide an id in a
    // later one.
    for (const QString& dir : dirs_) scan(dir, QString(), 0, seen);
    indexed_ = true;
    // A folder that changed within the timestamps' resolution of this scan is
    // stamped as unknown, so the next question looks again.
    for (auto it = stamps_.begin(); it != stamps_.end(); ++it)
        if (*it >= started - kRacyWindowNs) *it = -2;
}

void ApplicationIdentity::scan(const QString& dir, const QString& prefix, int depth, QSet<QString>& seen) {
    // Stamped before listing, so a change made during the listing shows as a newer mtime at the
    // next question.
    stamps_.insert(dir, mtimeNs(dir));
    if (depth > kMaxDepth) return;
    // Sorted by name, so which entry wins a shared StartupWMClass does not depend on the file
    // system's order.
    const QFileInfoList items =
        QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
    for (const QFileInfo& item : items) {
        const QString fileName = item.fileName();
        if (item.isDir()) {
            // Linked directories are not followed, which keeps a link to a parent from looping.
            // Subfolders become part of the id: kde/viewer.desktop is "kde-viewer".
            if (!item.isSymLink()) scan(item.filePath(), prefix + fileName + QLatin1Char('-'), depth + 1, seen);
            continue;
        }
        if (!fileName.endsWith(QLatin1String(".desktop"))) continue;
        const QString id = prefix + fileName.chopped(8);
        // The same id in a folder of higher precedence hides this one, even when hidden itself.
        if (seen.contains(id)) continue;
        seen.insert(id);
        ParsedEntry parsed = parseEntry(item.filePath(), languages_);
        if (!parsed.usable) continue;
        // Entries are appended and never moved until the next rebuild, so the index stays valid in
        // the hashes.
        const int index = int(entries_.size());
        entries_.append(Entry{id, parsed.name, parsed.icon, parsed.noDisplay, parsed.programs, {}, false});
        const QString wmClass = parsed.startupWMClass.toLower();
        if (!wmClass.isEmpty() && !byWmClass_.contains(wmClass)) byWmClass_.insert(wmClass, index);
        // The seen ids are case-sensitive, so "Viewer" and "viewer" are both listed, but a lookup
        // by id reaches the first one.
        if (!byId_.contains(id.toLower())) byId_.insert(id.toLower(), index);
        for (const QString& program : parsed.programs) byProgram_.insert(QFileInfo(program).fileName(), index);
    }
}
