/*
 * Tests how the front window of an X11 desktop becomes an application with a process, an id and a
 * name. The first class works on live windows: it activates them with xdotool, waits until
 * X11Workspace reports them, and compares the answer with the process id and WM_CLASS. For a
 * window of another process it starts this executable again, with WT_WORKSPACE_CHILD set to mark
 * the child. The second class needs no windows: it gives ApplicationIdentity desktop entries in
 * temporary folders and checks which one it picks, when it reads the folders again and which
 * languages it takes from the environment.
 */
#include "platform/linux/ApplicationIdentity.h"
#include "platform/linux/X11Workspace.h"
#include "support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// True only when the program started, ended by itself within ten seconds and returned 0. Otherwise
// out is left untouched.
bool runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
    if (out) *out = p.readAllStandardOutput();
    return true;
}

// Asks the window manager to activate the window, as a pager would.
bool activate(quint32 window) {
    // With --sync xdotool returns only once the window is active, so a window that never gets
    // there ends in runTool's time limit and a false result.
    return runTool("xdotool", {"windowactivate", "--sync", QString::number(window)});
}

// WM_CLASS as xprop reads it: instance, class.
QStringList wmClassOf(quint32 window) {
    QByteArray out;
    if (!runTool("xprop", {"-id", QString::number(window), "WM_CLASS"}, &out)) return {};
    QStringList parts;
    // xprop prints a line such as WM_CLASS(STRING) = "inst", "Cls"; the quoted parts give the list
    // inst, Cls, so index 1 is the class.
    const QRegularExpression quoted("\"([^\"]*)\"");
    for (auto it = quoted.globalMatch(QString::fromLatin1(out)); it.hasNext();) parts << it.next().captured(1);
    return parts;
}

bool writeFile(const QString& path, const QString& text) {
    // The parent folders are made first, so an entry in a new subfolder needs no extra step. An
    // existing file is rewritten in place, which leaves its folder's mtime alone;
    // foldersAreReadAgainOnlyWhenTheyChange depends on that.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

bool setFolderTime(const QString& path, const timespec& time) {
    // Access and modification time both get the same value.
    const timespec times[2] = {time, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Gives a folder a fixed mtime long past, so it is no longer "just changed" and
// setting it again leaves it as it was.
bool ageFolder(const QString& path) { return setFolderTime(path, timespec{1'600'000'000, 0}); }

// The path with links resolved, put in place of @EXE@ in the desktop entries below.
QString ownExecutable() { return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(); }
}  // namespace

// Runs inside the private desktop: Xvfb with openbox keeping _NET_ACTIVE_WINDOW.
class TestWorkspaceIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsSet("WT_WORKSPACE_CHILD")) return;
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the private desktop");
    }

    void ownActiveWindowIsTheFrontApplication() {
        // In the child only helperWindowOfAnotherProcess has work to do; the other tests of this
        // class skip themselves.
        if (qEnvironmentVariableIsSet("WT_WORKSPACE_CHILD")) QSKIP("child process");
        QWidget window;
        window.setWindowTitle("Wispertail workspace test");
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto xid = quint32(window.winId());
        // Showing a window does not make sure it is the active one, so it is activated explicitly.
        QVERIFY(activate(xid));
        const QStringList wmClass = wmClassOf(xid);
        QCOMPARE(wmClass.size(), 2);

        ApplicationIdentity identity;
        X11Workspace workspace(identity);
        // The workspace may see the new front window a little later, so the question is repeated.
        // The optional is tested before it is read, as there may be no front application
        // meanwhile.
        QTRY_VERIFY(workspace.frontmostApplication() && workspace.frontmostApplication()->window == xid);
        const RunningApplication app = *workspace.frontmostApplication();
        QCOMPARE(app.processIdentifier, qint64(getpid()));
        // No entry describes the test program: its WM_CLASS class names it.
        QCOMPARE(app.bundleIdentifier, wmClass.at(1));
        QCOMPARE(app.localizedName, wmClass.at(1));
        // The process id and the window id joined by an underscore: process 4321 with window
        // 6291459 gives 4321_6291459.
        QCOMPARE(workspace.focusedWindowIdentifier(app), QString("%1_%2").arg(getpid()).arg(xid));
    }

    void desktopEntryWithStartupWMClassNamesIt() {
        if (qEnvironmentVariableIsSet("WT_WORKSPACE_CHILD")) QSKIP("child process");
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto xid = quint32(window.winId());
        QVERIFY(activate(xid));
        // value(1) gives an empty string when xprop failed or the list is short, and the next
        // check catches that.
        const QString cls = wmClassOf(xid).value(1);
        QVERIFY(!cls.isEmpty());

        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        // The entry goes into the data folder of the environment. The test stops unless that lies
        // under /tmp/, so it cannot put an entry into a real user's applications.
        QVERIFY2(dataHome.startsWith("/tmp/"), "expects the private desktop's data folder");
        const QString entry = dataHome + "/applications/com.example.WtProbe.desktop";
        // The class just read from the window ties the entry to it. Exec names a program that does
        // not exist, so the match cannot come from the executable.
        QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=Wispertail Probe\n"
                                 "Exec=/nonexistent/wt-probe %U\nStartupWMClass=" + cls + "\n"));

        ApplicationIdentity identity;  // the standard folders, from the environment
        X11Workspace workspace(identity);
        QTRY_VERIFY(workspace.frontmostApplication() && workspace.frontmostApplication()->window == xid);
        RunningApplication app = *workspace.frontmostApplication();
        QCOMPARE(app.bundleIdentifier, QString("com.example.WtProbe"));
        QCOMPARE(app.localizedName, QString("Wispertail Probe"));

        // Uninstalled: the folder changed, so the next question no longer finds it.
        QVERIFY(QFile::remove(entry));
        app = *workspace.frontmostApplication();
        QCOMPARE(app.bundleIdentifier, cls);
        QCOMPARE(app.localizedName, cls);
    }

    void anotherProcessWindowBelongsToThatProcess() {
        if (qEnvironmentVariableIsSet("WT_WORKSPACE_CHILD")) QSKIP("child process");
        // Our own window first, then another process's on top of it.
        QWidget own;
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        QVERIFY(activate(quint32(own.winId())));
        X11Workspace workspace;
        QTRY_VERIFY(workspace.frontmostApplication() &&
                    workspace.frontmostApplication()->window == quint32(own.winId()));
        // Kept for later, to ask about this application once another one is in front.
        const RunningApplication ourApp = *workspace.frontmostApplication();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set in a copy of the environment, so this process does not take itself for the child.
        env.insert("WT_WORKSPACE_CHILD", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"-only", "TestWorkspaceIntegration", "helperWindowOfAnotherProcess"});
        QVERIFY(child.waitForStarted());
        quint32 childWindow = 0;
        QByteArray output;
        QDeadlineTimer deadline(20000);
        // Ends with the id, at the deadline or when the child exits. The output is collected over
        // all reads, because the line with the id may come after other output of the test run.
        while (!childWindow && !deadline.hasExpired() && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
            const auto match = QRegularExpression("child window (\\d+)").match(QString::fromLatin1(output));
            if (match.hasMatch()) childWindow = match.captured(1).toUInt();
        }
        // Still 0 means no id was printed; the child's output then serves as the message.
        QVERIFY2(childWindow, output.constData());
        QVERIFY(activate(childWindow));

        QTRY_VERIFY(workspace.frontmostApplication() && workspace.frontmostApplication()->window == childWindow);
        const RunningApplication childApp = *workspace.frontmostApplication();
        QCOMPARE(childApp.processIdentifier, child.processId());
        QCOMPARE(workspace.focusedWindowIdentifier(childApp), QString("%1_%2").arg(child.processId()).arg(childWindow));
        // An application that is not in front has no focused window: the answer is none, not the
        // window of the other process.
        QCOMPARE(workspace.focusedWindowIdentifier(ourApp), std::nullopt);

        // The child would otherwise stay in its event loop until its own deadline of 60 seconds.
        child.kill();
        child.waitForFinished(5000);
    }

    void helperWindowOfAnotherProcess() {
        if (!qEnvironmentVariableIsSet("WT_WORKSPACE_CHILD")) QSKIP("helper of anotherProcessWindowBelongsToThatProcess");
        QWidget window;
        window.setWindowTitle("Wispertail workspace child");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The parent searches for exactly this text, so the two must change together.
        std::printf("child window %llu\n", static_cast<unsigned long long>(window.winId()));
        // Output to a pipe is buffered; without the flush the parent would not see the line while
        // this process waits below.
        std::fflush(stdout);
        // The parent ends this process; the deadline only guards against an orphan.
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    void windowWithoutAProcessIsNoApplication() {
        if (qEnvironmentVariableIsSet("WT_WORKSPACE_CHILD")) QSKIP("child process");
        // xmessage (Xt) sets no _NET_WM_PID.
        QProcess message;
        // -name sets the instance part of WM_CLASS, by which xdotool finds the window below.
        message.start("xmessage", {"-name", "wt-no-pid", "no pid here"});
        QVERIFY(message.waitForStarted());
        QByteArray found;
        // Repeated until the window exists; a search that fails or prints nothing counts as not
        // there yet.
        QTRY_VERIFY(runTool("xdotool", {"search", "--classname", "wt-no-pid"}, &found) && !found.trimmed().isEmpty());
        // xdotool prints one id per line; the first is taken.
        const quint32 xid = found.trimmed().split('\n').first().toUInt();
        QVERIFY(activate(xid));
        X11Workspace workspace;
        // The window is active, yet without a process id it is reported as no application rather
        // than under a guessed one.
        QTRY_COMPARE(workspace.frontmostApplication(), std::nullopt);
        RunningApplication ours;
        ours.processIdentifier = getpid();
        QCOMPARE(workspace.focusedWindowIdentifier(ours), std::nullopt);
        message.kill();
        message.waitForFinished(5000);
    }

    void noDisplayAnswersNone() {
        if (qEnvironmentVariableIsSet("WT_WORKSPACE_CHILD")) QSKIP("child process");
        const QByteArray saved = qgetenv("DISPLAY");
        // An empty name and a display that does not run must both end in "none", for the
        // application and for the window.
        for (const char* display : {"", ":987"}) {
            qputenv("DISPLAY", display);
            X11Workspace workspace;
            const std::optional<RunningApplication> app = workspace.frontmostApplication();
            RunningApplication ours;
            ours.processIdentifier = getpid();
            const std::optional<QString> window = workspace.focusedWindowIdentifier(ours);
            // Put back before the checks, since a failed one returns at once and the following
            // tests need the display.
            qputenv("DISPLAY", saved);
            QCOMPARE(app, std::nullopt);
            QCOMPARE(window, std::nullopt);
        }
    }
};

// The identity helper on folders of its own.
class TestApplicationIdentity : public QObject {
    Q_OBJECT
private slots:
    // Together the rows fix the order of the matches: a StartupWMClass equal to the class, then
    // one equal to the instance, then an id equal to the class. After these come the entry that
    // starts the executable and an id equal to the instance. With no match, the class serves as id
    // and name, or the instance when the class is empty.
    void identify_data() {
        // files: "<folder index>:<relative path>" -> content; @EXE@ is this test's executable.
        QTest::addColumn<QVariantMap>("files");
        // False passes process id 0 to identify, so there is no executable to look up.
        QTest::addColumn<bool>("ownPid");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");

        // The head shared by entries that count as applications; a row that needs another Type
        // writes its own.
        const QString app = "[Desktop Entry]\nType=Application\n";
        QTest::newRow("no entry: the class")
            << QVariantMap{} << true << "inst" << "Cls" << QStringList{} << "Cls" << "Cls";
        QTest::newRow("no class: the instance")
            << QVariantMap{} << true << "inst" << "" << QStringList{} << "inst" << "inst";
        QTest::newRow("StartupWMClass names the entry")
            << QVariantMap{{"0:editor.desktop", app + "Name=Editor\nStartupWMClass=Cls\n"}} << true << "inst"
            << "Cls" << QStringList{} << "editor" << "Editor";
        QTest::newRow("StartupWMClass matching the instance")
            << QVariantMap{{"0:editor.desktop", app + "Name=Editor\nStartupWMClass=inst\n"}} << true << "inst"
            << "Cls" << QStringList{} << "editor" << "Editor";
        // Upper and lower case differ in both directions, and the id returned keeps the spelling
        // of the file name.
        QTest::newRow("the id is the class, whatever the case")
            << QVariantMap{{"0:org.example.Cls.desktop", app + "Name=Example\n"}} << true << "inst"
            << "ORG.EXAMPLE.cls" << QStringList{} << "org.example.Cls" << "Example";
        QTest::newRow("StartupWMClass wins over the id")
            << QVariantMap{{"0:cls.desktop", app + "Name=By id\n"},
                           {"0:other.desktop", app + "Name=By class\nStartupWMClass=Cls\n"}}
            << true << "inst" << "Cls" << QStringList{} << "other" << "By class";
        QTest::newRow("StartupWMClass: the class before the instance")
            << QVariantMap{{"0:a.desktop", app + "Name=By instance\nStartupWMClass=inst\n"},
                           {"0:b.desktop", app + "Name=By class\nStartupWMClass=Cls\n"}}
            << true << "inst" << "Cls" << QStringList{} << "b" << "By class";
        QTest::newRow("StartupWMClass of the instance wins over the id")
            << QVariantMap{{"0:cls.desktop", app + "Name=By id\n"},
                           {"0:other.desktop", app + "Name=By instance\nStartupWMClass=inst\n"}}
            << true << "inst" << "Cls" << QStringList{} << "other" << "By instance";
        QTest::newRow("the id is the instance")
            << QVariantMap{{"0:inst.desktop", app + "Name=Instance\n"}} << true << "inst" << "Cls" << QStringList{}
            << "inst" << "Instance";
        // The quotes are taken off, and a field code such as %U does not count as an argument.
        QTest::newRow("the entry that starts this executable")
            << QVariantMap{{"0:runner.desktop", app + "Name=Runner\nExec=\"@EXE@\" %U\n"}} << true << "inst"
            << "Cls" << QStringList{} << "runner" << "Runner";
        // Exec starts a shell here, so only TryExec ties the entry to the executable.
        QTest::newRow("TryExec names the executable")
            << QVariantMap{{"0:runner.desktop", app + "Name=Runner\nExec=sh -c start\nTryExec=@EXE@\n"}}
            << true << "inst" << "Cls" << QStringList{} << "runner" << "Runner";
        // An entry with fixed arguments may describe just one use of the program, so it does not
        // name the process and the class is used.
        QTest::newRow("an Exec with arguments of its own says nothing")
            << QVariantMap{{"0:runner.desktop", app + "Name=Runner\nExec=@EXE@ --mode x\n"}} << true << "inst"
            << "Cls" << QStringList{} << "Cls" << "Cls";
        // With two candidates neither is picked, and the class is used.
        QTest::newRow("two entries starting the executable say nothing")
            << QVariantMap{{"0:a.desktop", app + "Name=A\nExec=@EXE@\n"}, {"0:b.desktop", app + "Name=B\nExec=@EXE@ %f\n"}}
            << true << "inst" << "Cls" << QStringList{} << "Cls" << "Cls";
        // The entry would match by its Exec line, but with process id 0 nothing is compared with
        // it.
        QTest::newRow("a process on another machine is not looked up")
            << QVariantMap{{"0:runner.desktop", app + "Name=Runner\nExec=@EXE@\n"}} << false << "inst" << "Cls"
            << QStringList{} << "Cls" << "Cls";
        // Each entry matches in its own way: runner by Exec, cls by the class, inst by the
        // instance. The class must win.
        QTest::newRow("the id beats the executable, the executable the instance")
            << QVariantMap{{"0:runner.desktop", app + "Name=Runner\nExec=@EXE@\n"},
                           {"0:cls.desktop", app + "Name=Class\n"}, {"0:inst.desktop", app + "Name=Instance\n"}}
            << true << "inst" << "Cls" << QStringList{} << "cls" << "Class";
        QTest::newRow("a folder earlier in the list hides the same id later")
            << QVariantMap{{"0:cls.desktop", app + "Name=Mine\n"}, {"1:cls.desktop", app + "Name=System\n"}}
            << true << "inst" << "Cls" << QStringList{} << "cls" << "Mine";
        // The hidden entry is not used itself and still covers the one in folder 1, so the result
        // is the same as with no entry.
        QTest::newRow("a hidden entry hides the same id later")
            << QVariantMap{{"0:cls.desktop", app + "Name=Mine\nHidden=true\n"}, {"1:cls.desktop", app + "Name=System\n"}}
            << true << "inst" << "Cls" << QStringList{} << "Cls" << "Cls";
        // The path vendor/cls.desktop below the folder becomes the id vendor-cls.
        QTest::newRow("a subfolder joins the id with a dash")
            << QVariantMap{{"1:vendor/cls.desktop", app + "Name=Vendor\n"}} << true << "inst" << "vendor-cls"
            << QStringList{} << "vendor-cls" << "Vendor";
        // The id matches the class, but an entry of Type Link is passed over.
        QTest::newRow("not an application")
            << QVariantMap{{"0:cls.desktop", "[Desktop Entry]\nType=Link\nName=Link\n"}} << true << "inst" << "Cls"
            << QStringList{} << "Cls" << "Cls";
        // The Name of the action group comes later in the file and must not replace Main.
        QTest::newRow("only the main group counts")
            << QVariantMap{{"0:cls.desktop", app + "Name=Main\n[Desktop Action new]\nName=Action\n"}} << true
            << "inst" << "Cls" << QStringList{} << "cls" << "Main";
        // The languages are tried in order: there is no Name[de_AT], so Name[de] gives Rechner.
        QTest::newRow("the Name of the user's language")
            << QVariantMap{{"0:cls.desktop", app + "Name=Calculator\nName[de]=Rechner\nName[fr]=Calculatrice\n"}}
            << true << "inst" << "Cls" << QStringList{"de_AT", "de"} << "cls" << "Rechner";
        // The file holds a backslash and an s, which the desktop entry format reads as a space.
        QTest::newRow("escapes in values")
            << QVariantMap{{"0:cls.desktop", app + "Name=Two\\sWords\n"}} << true << "inst" << "Cls" << QStringList{}
            << "cls" << "Two Words";
    }
    void identify() {
        QFETCH(QVariantMap, files);
        QFETCH(bool, ownPid);
        QFETCH(QString, instance);
        QFETCH(QString, wmClass);
        QFETCH(QStringList, languages);
        QFETCH(QString, id);
        QFETCH(QString, name);

        QTemporaryDir root;
        // The number at the start of a file key is an index into this list, and the earlier folder
        // takes precedence.
        const QStringList dirs{root.path() + "/home/applications", root.path() + "/usr/applications"};
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            // The key 1:vendor/cls.desktop splits into folder 1 and the path vendor/cls.desktop.
            const int folder = it.key().section(':', 0, 0).toInt();
            QString content = it.value().toString();
            content.replace("@EXE@", ownExecutable());
            QVERIFY(writeFile(dirs.at(folder) + "/" + it.key().section(':', 1), content));
        }
        ApplicationIdentity identity(dirs, languages);
        const ApplicationIdentity::Identity result = identity.identify(ownPid ? getpid() : 0, instance, wmClass);
        QCOMPARE(result.bundleIdentifier, id);
        QCOMPARE(result.localizedName, name);
        // Works out from the names whether an entry was used. A new row must therefore not give
        // its entry a Name equal to the class or the instance.
        QCOMPARE(result.fromDesktopEntry, name != wmClass && name != instance);
    }

    void foldersAreReadAgainOnlyWhenTheyChange() {
        QTemporaryDir root;
        const QString dir = root.path() + "/applications";
        QVERIFY(QDir().mkpath(dir));
        ApplicationIdentity identity({dir}, {});
        // This first question makes the identity read the folder while it is still empty, so the
        // later answers show whether it was read again.
        QCOMPARE(identity.identify(0, "inst", "cls").bundleIdentifier, QString("cls"));

        const QString entry = dir + "/org.example.Cls.desktop";
        QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=First\nStartupWMClass=cls\n"));
        // The fixed time differs from the one at the first scan, so the folder is read again. It
        // also lies far enough back that the folder then counts as settled.
        QVERIFY(ageFolder(dir));
        QCOMPARE(identity.identify(0, "inst", "cls").localizedName, QString("First"));

        // Rewritten in place, the folder unchanged: the index is not read again.
        QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=Second\nStartupWMClass=cls\n"));
        // Sets the same old time once more, so the folder looks exactly as it did at the last
        // scan.
        QVERIFY(ageFolder(dir));
        QCOMPARE(identity.identify(0, "inst", "cls").localizedName, QString("First"));

        // A new subfolder changes the folder.
        QVERIFY(writeFile(dir + "/vendor/tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\n"));
        QCOMPARE(identity.identify(0, "inst", "vendor-tool").localizedName, QString("Tool"));
        // The new subfolder caused the whole index to be read again, so the rewrite that went
        // unnoticed above now shows as well.
        QCOMPARE(identity.identify(0, "inst", "cls").localizedName, QString("Second"));

        QVERIFY(QFile::remove(entry));
        QCOMPARE(identity.identify(0, "inst", "cls").bundleIdentifier, QString("cls"));
    }

    void aChangeWithinTheSameTimestampIsSeen() {
        QTemporaryDir root;
        const QString dir = root.path() + "/applications";
        QVERIFY(QDir().mkpath(dir));
        timespec now;
        // The folder's mtime is set to the present moment just before the first scan, so the scan
        // falls right after the folder's last change.
        clock_gettime(CLOCK_REALTIME, &now);
        QVERIFY(setFolderTime(dir, now));
        ApplicationIdentity identity({dir}, {});
        QCOMPARE(identity.identify(0, "inst", "cls").bundleIdentifier, QString("cls"));

        // Timestamps are coarse: a change right after the scan may leave the folder's mtime as it was.
        QVERIFY(writeFile(dir + "/cls.desktop", "[Desktop Entry]\nType=Application\nName=Quick\n"));
        // With the old timestamp back, comparing mtimes shows no difference. The entry is found
        // only if a folder changed so shortly before its scan is read again anyway.
        QVERIFY(setFolderTime(dir, now));
        QCOMPARE(identity.identify(0, "inst", "cls").localizedName, QString("Quick"));
    }

    void languagesFromTheEnvironment_data() {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("expected");
        // The codeset UTF-8 is dropped and the rest runs from most to least specific: country and
        // modifier, country alone, modifier alone, then the bare language.
        QTest::newRow("country, codeset and modifier")
            << "" << "" << "de_DE.UTF-8@euro" << QStringList{"de_DE@euro", "de_DE", "de@euro", "de"};
        // Only the first variable with a value counts: nothing of LANG's de_DE is added after
        // fr_CA and fr.
        QTest::newRow("LC_MESSAGES before LANG") << "" << "fr_CA.UTF-8" << "de_DE" << QStringList{"fr_CA", "fr"};
        QTest::newRow("LC_ALL before both") << "pt" << "fr_CA" << "de_DE" << QStringList{"pt"};
        QTest::newRow("the C locale has none") << "" << "" << "C.UTF-8" << QStringList{};
    }
    void languagesFromTheEnvironment() {
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(QStringList, expected);
        const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
        // Rows leave some values empty; an empty variable is passed over as if it were not set.
        qputenv("LC_ALL", lcAll.toUtf8());
        qputenv("LC_MESSAGES", lcMessages.toUtf8());
        qputenv("LANG", lang.toUtf8());
        // Asked while the changed values are in place but compared only at the end, because a
        // failed comparison would return before the variables are written back.
        const QStringList languages = ApplicationIdentity::messageLanguages();
        qputenv("LC_ALL", saved[0]);
        qputenv("LC_MESSAGES", saved[1]);
        qputenv("LANG", saved[2]);
        QCOMPARE(languages, expected);
    }
};

// The moc output is included after both classes, since it needs their full definitions and they
// exist only in this source file.
WT_TEST(TestWorkspaceIntegration)
WT_TEST(TestApplicationIdentity)
#include "TestWorkspaceIntegration.moc"
