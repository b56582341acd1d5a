// The first launch's sign-in, end to end in the private desktop: the real program,
// the stand-in service, and a browser of the home's own that follows the sign-in
// page's redirect back to the program's wispertail:// link.
#include "LocalService.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

namespace {
const QString kProgram = QStringLiteral(WT_PROGRAM_PATH);

// Programs started from this desktop's home (the link handler's starts included).
QList<qint64> programsOfThisHome() {
    // Walks the numeric entries of /proc, which are process ids. A process that has ended
    // meanwhile, or whose files may not be read, is passed over.
    QList<qint64> found;
    const QByteArray home = "HOME=" + qgetenv("HOME");
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        // Arguments in cmdline end with a zero byte. Including that byte in the prefix keeps a
        // program whose path merely begins with this one from matching.
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().startsWith(kProgram.toUtf8() + '\0')) continue;
        // The entries are compared whole, so HOME=/tmp/a does not match a process with
        // HOME=/tmp/ab.
        QFile environ("/proc/" + entry + "/environ");
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(home)) found << pid;
    }
    return found;
}

QString configDir() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
QString dataDir() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

// Creates the parent directories and replaces existing content. Empty permissions leave the file's
// mode as it was created; a failed open, a short write or a failed change of mode gives false.
bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {}) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return false;
    file.close();
    return permissions == QFile::Permissions{} || file.setPermissions(permissions);
}

// The home's handler of web pages: asks for the page without following, writes
// what it did, then hands the redirect's target to the desktop, as a browser would.
bool installFakeBrowser(const QString& logPath) {
    const QString script = dataDir() + "/fake-browser/open-page";
    // The first argument is the page's address. curl prints only the response headers, from which
    // sed takes the Location value. Header lines end in a carriage return, and tr removes it, or
    // it would become part of the link given to xdg-open. Without a Location header the target is
    // empty and nothing is opened.
    const QByteArray body = "#!/bin/sh\n"
                            "echo \"open $1\" >> '" + logPath.toUtf8() + "'\n"
                            "target=$(curl -s -o /dev/null -D - \"$1\" | sed -n 's/^[Ll]ocation: *//p' | tr -d '\\r')\n"
                            "echo \"redirect $target\" >> '" + logPath.toUtf8() + "'\n"
                            "[ -n \"$target\" ] && xdg-open \"$target\" >> '" + logPath.toUtf8() + "' 2>&1\n";
    // The desktop entry names the script as its command, so it needs the execute permission.
    if (!writeFile(script, body, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return false;
    // The desktop puts the address in place of %u, and the script receives it as $1.
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + script.toUtf8() +
                             " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
    if (!writeFile(dataDir() + "/applications/fake-browser.desktop", entry)) return false;
    // Replaces the whole list of default applications, so this belongs only in a home made for the
    // test. The file name must match the entry written just above.
    return writeFile(configDir() + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop;\n"
                                                   "x-scheme-handler/https=fake-browser.desktop;\n");
}

// A missing file reads as empty, so a wait on the browser log can begin before the browser has
// written it.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The anchors in the pattern demand the exact title, so a longer title containing these words does
// not count. A missing or slow xdotool reads as not shown.
bool signInWindowShown() {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^Sign In$"});
    return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

// Activating with --sync waits until the window is active, so the key press does not go to another
// window.
bool clickSignIn() {
    // The window's first button has the focus; Space presses it.
    return QProcess::execute("xdotool", {"search", "--onlyvisible", "--name", "^Sign In$", "windowactivate", "--sync",
                                         "key", "space"}) == 0;
}

QByteArray keyringLookup(const QString& account) {
    QProcess tool;
    // Error text is returned along with normal output. It differs from the token, so a failed
    // lookup keeps the caller waiting and can be seen while debugging.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start("secret-tool", {"lookup", "server", "com.wispertail.app", "user", account});
    if (!tool.waitForFinished(10000)) return "secret-tool did not finish";
    return tool.readAll();
}
}  // namespace

class TestSignInIntegration : public QObject {
    Q_OBJECT
private slots:
    // Follows one token along its whole way: the window's button, the browser, the redirect, the
    // link handler, the validation request and finally the keyring. Each wait has its own time
    // limit, and the first that runs out ends the test.
    void firstLaunchSignsInThroughTheBrowser() {
        QVERIFY2(QFile::exists(kProgram), qPrintable(kProgram));
        localservice::LocalService service;
        QVERIFY(service.start());
        QVERIFY(service.startHealthHost() != 0);
        // A fresh home: only where the service is.
        const QJsonObject values{{"service_base_url", QJsonObject{{"text", service.baseUrl()}}},
                                 {"health_check_base_url", QJsonObject{{"text", service.healthBaseUrl()}}}};
        // The settings must be on disk before the program starts, or it would not know the local
        // service's addresses.
        QVERIFY(writeFile(configDir() + "/Wispertail/com.wispertail.app.json",
                          QJsonDocument(QJsonObject{{"domain", "com.wispertail.app"}, {"values", values},
                                                    {"large", QJsonArray{}}})
                              .toJson()));
        const QString browserLog = QDir::temp().filePath("wt-fake-browser.log");
        // A log left by an earlier run could already hold the redirect line awaited below and let
        // the test pass too early.
        QFile::remove(browserLog);
        QVERIFY(installFakeBrowser(browserLog));

        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A Qt platform chosen for the test process must not be inherited, since xdotool can only
        // find and press a window that is really on the desktop.
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.start(kProgram, {});
        QByteArray output;
        // Keeps the output from the start and searches the whole of it, so a message printed
        // before its wait began is still found. The order of messages is therefore not checked.
        auto saw = [&](const QByteArray& text) {
            output += program.readAll();
            return output.contains(text);
        };
        // A failed QVERIFY returns from the test at once; the guard still runs then, and before
        // program is destroyed because it was declared later.
        auto cleanup = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning().noquote() << "program output:\n"
                                     << QString::fromUtf8(output) << "\nbrowser:\n" << QString::fromUtf8(readAll(browserLog));
            if (program.state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
                // The polite signal gets ten seconds to work before the process is killed.
                if (!program.waitForFinished(10000)) program.kill();
                program.waitForFinished(5000);
            }
            // The start the link handler made hands its link over and ends; one still
            // running after that would outlive this desktop.
            if (!QTest::qWaitFor([] { return programsOfThisHome().isEmpty(); }, 15000)) {
                for (const qint64 pid : programsOfThisHome()) {
                    qWarning() << "a start of the program from the link handler did not end; killed:" << pid;
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
                }
            }
        });

        QVERIFY(QTest::qWaitFor([&] { return saw("🚀 FIRST LAUNCH: Showing Login Window before Onboarding"); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return saw("📍 Centered window on screen: "); }, 20000));
        QVERIFY(QTest::qWaitFor(signInWindowShown, 20000));
        // The program's link handler is in place before the browser needs it.
        QVERIFY(QTest::qWaitFor([&] { return saw("🔗 Sign-in links (wispertail://) open Wispertail"); }, 20000));

        // A key press can be lost while the window is still getting ready, so it is repeated until
        // the service has seen the request. That request, not the press, proves that the button
        // worked.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Once the page was asked for, the window closes: no second press.
                if (service.requests("GET", "/auth/google").size() > 0) return true;
                if (signInWindowShown()) clickSignIn();
                return false;
            },
            20000));
        QCOMPARE(service.requests("GET", "/auth/google").at(0).query, QStringLiteral("source=desktop"));
        QVERIFY(QTest::qWaitFor([&] { return readAll(browserLog).contains("redirect wispertail://auth?token="); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return saw("🔗 Received URL: wispertail://auth"); }, 20000));
        // The token from the link is the one validated.
        const QByteArray bearer = "Bearer " + localservice::LocalService::kSignInToken.toUtf8();
        // Other requests may reach the same address, so the wait looks for one whose authorization
        // header carries the token from the redirect.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto& request : service.requests("POST", "/api/user"))
                    if (request.header("authorization") == bearer) return true;
                return false;
            },
            20000));
        QVERIFY(QTest::qWaitFor([&] { return saw("✅ Social login successful!"); }, 20000));
        QVERIFY(QTest::qWaitFor([] { return !signInWindowShown(); }, 20000));
        // Saving may finish after the success message, so the keyring is asked repeatedly. The
        // output must equal the token byte for byte.
        QVERIFY(QTest::qWaitFor(
            [] { return keyringLookup("api_token") == localservice::LocalService::kSignInToken.toUtf8(); }, 20000));
        // The token never reaches the log.
        QVERIFY(!saw(localservice::LocalService::kSignInToken.toUtf8()));
    }
};

WT_TEST(TestSignInIntegration)
#include "TestSignInIntegration.moc"
