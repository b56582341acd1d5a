#include "support/TestRegistry.h"
#include "LocalService.h"
#include "support/EventDrain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>
#include <memory>

namespace {
// QStringLiteral needs a string literal, so the macro has to be defined with its quotes included.
const QString kProgram = QStringLiteral(WT_PROGRAM_PATH);

// The child inherits this process's environment, so both resolve the same folder, and files
// written here are the ones it reads.
QString configDir() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

// The real program in the private desktop, its output collected as it runs.
struct Program {
    // Starting is asynchronous: the constructor returns at once, and tests must wait for a log
    // line before they rely on anything the child does.
    QProcess process;
    QByteArray output;

    explicit Program(const QStringList& arguments = {}, const QProcessEnvironment& extra = {}) {
        // One merged stream lets a test look in a single buffer whichever channel a line was
        // written to.
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");  // the real X display
        // Applied last, so a caller's value replaces an inherited one, such as the session bus
        // address.
        for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.start(kProgram, arguments);
    }
    // QVERIFY leaves a test function early, so this is the clean-up for failed runs too. A child
    // left running would hold the single-instance name and upset the tests that follow.
    ~Program() {
        if (QTest::currentTestFailed()) {
            output += process.readAll();
            qWarning().noquote() << "program output:\n" << QString::fromUtf8(output);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Searches everything received since the start, so a line can be found however late it is
    // asked for. A negative result covers just what has arrived so far: a "not seen" check means
    // something after waiting for a later line, or after the process has ended.
    bool saw(const QByteArray& text) {
        output += process.readAll();
        return output.contains(text);
    }
    // qWaitFor keeps the event loop turning between tries, which is what lets QProcess take in new
    // output.
    bool waitFor(const QByteArray& text, int ms = 20000) {
        return QTest::qWaitFor([&] { return saw(text); }, ms);
    }
};

// Replaces the whole settings file, so nothing an earlier test left in it remains. A QVERIFY that
// fails in here returns from this helper alone, which is why callers check currentTestFailed()
// straight afterwards.
void writeSettings(const QJsonObject& values) {
    QDir().mkpath(configDir() + "/Wispertail");
    QFile file(configDir() + "/Wispertail/com.wispertail.app.json");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{"domain", "com.wispertail.app"}, {"values", values}, {"large", QJsonArray{}}})
            .toJson();
    QCOMPARE(file.write(bytes), bytes.size());
    QVERIFY(file.flush());
}

// Each stored value is an object whose single key names its type, so a true flag is written as
// {"bool": true}.
QJsonObject text(const QString& value) { return QJsonObject{{"text", value}}; }
QJsonObject boolean(bool value) { return QJsonObject{{"bool", value}}; }

// The processes whose command line holds `needle`, read as `ps` does.
QStringList commandLinesHolding(const QByteArray& needle) {
    // Collects process ids, not the command lines themselves. An empty list is the wanted result
    // when looking for a token.
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        // A process can end between the listing and this open, and /proc also has folders that are
        // not processes. Both are passed over.
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        if (cmdline.readAll().contains(needle)) found << pid;
    }
    return found;
}

// A session bus of its own with nothing on it and nothing to start: no Secret Service.
struct EmptySessionBus {
    // Declared before the daemon and so destroyed after it: the folder with the socket and the
    // configuration outlives the process that uses them.
    QTemporaryDir dir;
    QProcess daemon;
    // Stays empty when any step of the start fails. Callers must check it, as the constructor has
    // no other way to report.
    QString address;

    EmptySessionBus() {
        QFile config(dir.filePath("bus.conf"));
        if (!config.open(QIODevice::WriteOnly)) return;
        // The configuration names no service folder, so the bus has nothing it could start on
        // request, and a call to the Secret Service fails and does not wait for one to appear.
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(dir.path()) +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        // Without forking, the daemon remains a direct child that the destructor can end. It
        // prints its address to standard output, where the first line is read.
        daemon.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config.fileName()});
        if (!daemon.waitForStarted(5000)) return;
        (void)QTest::qWaitFor([&] { return daemon.canReadLine(); }, 10000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~EmptySessionBus() {
        // Asks politely first and kills after five seconds. The final wait reaps a killed daemon,
        // and returns at once if it has already ended.
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) daemon.kill();
        daemon.waitForFinished(5000);
    }
};

// The pid of the session bus's Secret Service, asked of the bus itself.
pid_t secretServicePid() {
    // Returns 0 when the tool fails, the name has no owner or the reply holds no number. Callers
    // must rule that out before they send a signal.
    QProcess ask;
    ask.start("dbus-send", {"--session", "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"});
    if (!ask.waitForFinished(5000) || ask.exitCode() != 0) return 0;
    // The number is the last word of the reply: after the spaces are collapsed, "uint32 4242"
    // gives 4242.
    const QList<QByteArray> words = ask.readAllStandardOutput().simplified().split(' ');
    return words.isEmpty() ? 0 : static_cast<pid_t>(words.last().toLong());
}
}  // namespace

// Starts the real program inside the private desktop.
class TestProgramIntegration : public QObject {
    Q_OBJECT
    localservice::LocalService service_;

private slots:
    // Runs once before the tests. If the program is missing or the service does not start, Qt Test
    // skips the test functions, so they need not check either.
    void initTestCase() {
        QVERIFY2(QFile::exists(kProgram), qPrintable(kProgram));
        QVERIFY(service_.start());
        QVERIFY(service_.startHealthHost() != 0);
    }

    void withoutADisplayItSaysWhy() {
        // Uses a bare QProcess because the message must be on standard error, and Program merges
        // the two channels.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.start(kProgram, {});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(process.readAllStandardError().trimmed(),
                 QByteArray("Wispertail needs an X11 desktop session (DISPLAY is not set)"));
    }

    // No settings have been written by the tests before this one, so it sees what a start without
    // them registers and stores.
    void startsInTheTrayAndQuitsCleanly() {
        Program first;
        QVERIFY(first.process.waitForStarted(5000));
        QVERIFY(first.waitFor("Auto-start enabled"));
        QVERIFY(first.saw("📱 App Info:"));
        QVERIFY(!first.saw("❌ Failed to create status bar button"));  // the desktop's tray took the icon

        // The tray window is embedded: xwininfo lists a window of ours under the tray.
        QProcess tree;
        // Asks the X server itself, so the tray icon is confirmed by more than the program's own
        // log.
        tree.start("xwininfo", {"-root", "-tree"});
        QVERIFY(tree.waitForFinished(5000));
        QVERIFY(tree.readAll().contains("wispertail"));
        // The media coders, recognisers, OCR, HTTP and SQLite libraries are not loaded
        // with the program (the tray needs none of them)...
        QProcess ldd;
        // ldd lists what the loader brings in at start, while the memory maps read below show what
        // is loaded at a given moment. The two halves of the check need both.
        ldd.start("ldd", {kProgram});
        QVERIFY(ldd.waitForFinished(10000));
        const QByteArray linked = ldd.readAllStandardOutput();
        // Proves that the listing is real. With an empty one, the checks for absent libraries
        // would pass without showing anything.
        QVERIFY(linked.contains("libQt6Widgets"));
        for (const char* library : {"libavcodec", "libavformat", "libswresample", "libtesseract", "libpocketsphinx",
                                    "libcurl", "libsqlite3"})
            QVERIFY2(!linked.contains(library), library);
        // ...and a dictation's are loaded in the background once start-up is through.
        const auto mapped = [&first](const QByteArray& library) {
            // Opened afresh on each call, because the maps change as libraries are loaded. An
            // unreadable file counts as not mapped.
            QFile maps(QString("/proc/%1/maps").arg(first.process.processId()));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
        };
        QTRY_VERIFY_WITH_TIMEOUT(mapped("libavcodec") && mapped("libpocketsphinx"), 20000);
        // The history and correction stores opened theirs on their own queues.
        QVERIFY(mapped("libsqlite3"));
        // The background loading stops short of OCR, and by now the others have arrived, so this
        // is not merely too early to tell.
        QVERIFY(!mapped("libtesseract"));

        ::kill(static_cast<pid_t>(first.process.processId()), SIGTERM);
        QVERIFY(first.process.waitForFinished(10000));
        // A process that SIGTERM killed would be reported as a crash. A normal exit with code 0
        // shows that the program caught the signal and shut down by itself.
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process.exitCode(), 0);
        QVERIFY(first.saw("🔴 Shutting down Wispertail..."));

        // Read after the process has ended, so writes made during shutdown are in the file as
        // well.
        QFile settings(configDir() + "/Wispertail/com.wispertail.app.json");
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QJsonObject values = QJsonDocument::fromJson(settings.readAll()).object().value("values").toObject();
        QVERIFY(values.contains("Wispertail_DeviceUUID"));
        QCOMPARE(values.value("AutoStartEnabled").toObject().value("bool").toBool(), true);
        QCOMPARE(values.value("HasLaunchedBefore").toObject().value("bool").toBool(), true);
        QVERIFY(QFile::exists(configDir() + "/autostart/com.wispertail.autostart.desktop"));
        // The sign-in links' handler.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(QFile::exists(data + "/applications/com.wispertail.app.desktop"));
        QFile mime(configDir() + "/mimeapps.list");
        QVERIFY(mime.open(QIODevice::ReadOnly));
        QVERIFY(mime.readAll().contains("x-scheme-handler/wispertail=com.wispertail.app.desktop"));
    }

    void oneInstanceTakesTheLinksOfLaterStarts() {
        // Both addresses lead to the local service, and the two flags mark the user as already set
        // up, so neither first-launch steps nor onboarding get in the way.
        writeSettings({{"service_base_url", text(service_.baseUrl())},
                       {"health_check_base_url", text(service_.healthBaseUrl())},
                       {"HasLaunchedBefore", boolean(true)},
                       {"onboardingCompleted", boolean(true)}});
        if (QTest::currentTestFailed()) return;
        // Held by pointer so that it can be destroyed in the middle of the test, before the
        // instance that takes over is started.
        auto first = std::make_unique<Program>();
        QVERIFY(first->waitFor("✅ Keyboard monitoring started"));

        // A plain second start: the alert, then it ends; the first runs on.
        Program second;
        QVERIFY(second.waitFor("⚠️ Another instance of Wispertail is already running"));
        // The log writes an alert as title, bar and text on one line, with the blank line between
        // paragraphs shown as two spaces.
        QVERIFY(second.waitFor("🔔 Alert: Wispertail is Already Running | Only one instance of Wispertail can run "
                               "at a time.  Please use the existing instance in your tray."));
        // The second start must stop at the alert, before it initialises anything the first
        // instance is using.
        QVERIFY(!second.saw("Initializing Wispertail"));
        // Dismiss it as a user would.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Repeated until the process ends, since the first tries may come before the
                // window is on screen. The anchored name avoids matching windows whose title
                // merely contains the word.
                QProcess::execute("xdotool", {"search", "--onlyvisible", "--name", "^Wispertail$", "windowactivate",
                                              "--sync", "key", "Return"});
                return second.process.waitForFinished(500);
            },
            10000));
        QCOMPARE(second.process.exitCode(), 0);
        // Dismissing the alert must end the second process and leave the first alone.
        QCOMPARE(first->process.state(), QProcess::Running);

        // A start with a sign-in link hands it over and ends without an alert.
        service_.clearRequests();
        // The link goes as a command-line argument, the way a desktop hands a link to its
        // registered program.
        Program link({"wispertail://auth?token=abc"});
        QVERIFY(link.process.waitForFinished(10000));
        QCOMPARE(link.process.exitCode(), 0);
        QVERIFY(!link.saw("🔔 Alert"));
        // Read after the process has ended, so this covers its entire output: the sender does not
        // print the token either.
        QVERIFY(!link.saw("abc"));
        QVERIFY(first->waitFor("🔗 Received URL: wispertail://auth"));
        // The request comes from the first instance, as the one that was given the link has
        // already ended.
        QVERIFY(service_.waitForRequests("POST", "/api/user", 1, 10000));
        QCOMPARE(service_.requests("POST", "/api/user").first().header("authorization"), QByteArray("Bearer abc"));
        QVERIFY(first->waitFor("✅ Social login successful!"));
        QVERIFY(!first->saw("token=abc"));

        // Killed outright, it leaves its socket; the next start takes over.
        ::kill(static_cast<pid_t>(first->process.processId()), SIGKILL);
        // SIGKILL gives the program no chance to clean up. Waiting for its end makes sure that the
        // next start meets a leftover and not a live instance.
        QVERIFY(first->process.waitForFinished(5000));
        first.reset();
        Program next;
        QVERIFY(next.waitFor("✅ Keyboard monitoring started"));
        // Checked after monitoring has started, so the decision about another instance is already
        // behind it.
        QVERIFY(!next.saw("already running"));
        ::kill(static_cast<pid_t>(next.process.processId()), SIGTERM);
        QVERIFY(next.process.waitForFinished(10000));
        QCOMPARE(next.process.exitCode(), 0);
    }

    // Started by the sign-in link, the first instance keeps the token out of every command line.
    void aSignInLinkLeavesTheCommandLine() {
        writeSettings({{"service_base_url", text(service_.baseUrl())},
                       {"health_check_base_url", text(service_.healthBaseUrl())},
                       {"HasLaunchedBefore", boolean(true)},
                       {"onboardingCompleted", boolean(true)}});
        if (QTest::currentTestFailed()) return;
        // Requests from earlier tests would otherwise satisfy the wait and supply the first
        // authorization header.
        service_.clearRequests();
        Program first({"wispertail://auth?token=cmdline-secret-42"});
        // The log line marks the moment from which the arguments can be read: earlier, the process
        // may still show them as it was started.
        QVERIFY(first.waitFor("🔗 Received URL: wispertail://auth"));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(first.process.processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray arguments = cmdline.readAll();
        // The link without its query must still be there. This also shows that the read got the
        // right process, as an empty result would pass the next check by itself.
        QVERIFY2(arguments.contains("wispertail://auth"), arguments.constData());
        QVERIFY(!arguments.contains("cmdline-secret-42"));
        // The link still signs in.
        QVERIFY(service_.waitForRequests("POST", "/api/user", 1, 10000));
        // The token has to be taken before the arguments are changed. The full value in the header
        // shows that it was not lost on the way.
        QCOMPARE(service_.requests("POST", "/api/user").first().header("authorization"),
                 QByteArray("Bearer cmdline-secret-42"));
        QVERIFY(first.waitFor("✅ Social login successful!"));
        // Waits for the last visible step of the sign-in, so that processes started along the way
        // are included in the search that follows.
        QVERIFY(first.waitFor("✅ MenuBarHighlight: Popover shown"));
        // Nor any process it started.
        QCOMPARE(commandLinesHolding("cmdline-secret-42"), QStringList());
        ::kill(static_cast<pid_t>(first.process.processId()), SIGTERM);
        QVERIFY(first.process.waitForFinished(10000));
    }

    // With no Secret Service on the session bus, the sign-in works until quit and says so.
    void aSignInWithoutASecretServiceSaysItIsNotKept() {
        writeSettings({{"service_base_url", text(service_.baseUrl())},
                       {"health_check_base_url", text(service_.healthBaseUrl())},
                       {"HasLaunchedBefore", boolean(true)},
                       {"onboardingCompleted", boolean(true)}});
        if (QTest::currentTestFailed()) return;
        // Declared before the program so that it is destroyed after it: the bus must not vanish
        // while the child still talks to it.
        EmptySessionBus bus;
        QVERIFY2(!bus.address.isEmpty(), "the private session bus did not start");
        QProcessEnvironment env;
        // Just the bus address differs from the inherited environment. The display and folders
        // stay as they are.
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
        Program first({"wispertail://auth?token=unkept"}, env);
        QVERIFY(first.waitFor("✅ Social login successful!"));
        // What failed, in words, before the bus's own text.
        const QByteArray why = "Could not save to the system keyring: no keyring (Secret Service) answers on this "
                            "desktop. Details: ";
        QVERIFY(first.waitFor("❌ APITokenService: Could not store the token: " + why));
        QVERIFY(first.waitFor("🔔 Alert: Sign-In Not Saved | You are signed in, but the system keyring did not keep "
                              "your sign-in, so Wispertail will be signed out when it quits.  " + why));
        QVERIFY(first.saw("⚠️ Social login: the keyring did not keep the token - signed in until Wispertail quits"));
        // Checked here and again after the process has ended, since the popover comes with a delay
        // and a single early look could miss it.
        QVERIFY(!first.saw("Popover shown"));
        ::kill(static_cast<pid_t>(first.process.processId()), SIGTERM);
        QVERIFY(first.process.waitForFinished(10000));
        QVERIFY(!first.saw("Popover shown"));
    }

    // A Secret Service that does not answer (stopped by its pid) holds neither the trigger
    // nor the start-up; once it answers, the stored token signs the program in.
    void aStalledKeyringDoesNotHoldTheKeyboard() {
        writeSettings({{"service_base_url", text(service_.baseUrl())},
                       {"health_check_base_url", text(service_.healthBaseUrl())},
                       {"HasLaunchedBefore", boolean(true)},
                       {"onboardingCompleted", boolean(true)}});
        if (QTest::currentTestFailed()) return;
        // A token in the keyring, stored by a first run.
        {
            // A separate scope, so the first instance is gone before the keyring is stopped and
            // the second is started.
            Program signIn({"wispertail://auth?token=stored-before"});
            // The success popover is withheld when the token was not kept, so seeing it means that
            // the keyring has stored the token.
            QVERIFY(signIn.waitFor("✅ MenuBarHighlight: Popover shown"));
            ::kill(static_cast<pid_t>(signIn.process.processId()), SIGTERM);
            QVERIFY(signIn.process.waitForFinished(10000));
            QVERIFY(!signIn.saw("Could not store the token"));
        }
        const pid_t keyring = secretServicePid();
        // Needed before the signals below: kill() with a pid of 0 addresses the caller's whole
        // process group and would stop the test itself.
        QVERIFY(keyring > 0);
        // A stopped process keeps its connection and its name on the bus. Calls to it therefore
        // hang and do not fail, unlike on the bus without a Secret Service.
        QCOMPARE(::kill(keyring, SIGSTOP), 0);
        // Wakes the keyring when a check fails and the function returns early. Left stopped, it
        // would hold up whatever uses it later. On the normal path the signal is sent a second
        // time, which has no effect on a running process.
        const testing_support::ScopeExit resume([keyring] { ::kill(keyring, SIGCONT); });
        service_.clearRequests();
        Program program;
        // The lines are waited for one after another, but each wait searches the whole output, so
        // this shows that each appears and not in which order.
        QVERIFY(program.waitFor("⌨️ The stored token is not settled yet - keyboard monitoring starts now"));
        QVERIFY(program.waitFor("✅ Keyboard monitoring started successfully (eventTap active)"));
        QVERIFY(program.waitFor("⏳ API token not settled within 3 s"));
        // The rest of start-up runs meanwhile.
        QVERIFY(program.waitFor("✅ Sequential async initialization complete!"));
        // Asked after start-up has finished with the keyring still stopped, so a token reported
        // here could not have come from it.
        QVERIFY(!program.saw("✅ API token loaded"));
        // Two states are accepted: no request yet, or a first one without an authorization header,
        // sent while no token was known.
        QVERIFY(service_.requests("POST", "/api/user").isEmpty() ||
                !service_.requests("POST", "/api/user").first().headers.contains("authorization"));
        ::kill(keyring, SIGCONT);
        // Allows longer than the usual 20 seconds, as the keyring has to work through the calls
        // that piled up while it was stopped.
        QVERIFY(program.waitFor("✅ API token settled after start-up went on", 30000));
        QVERIFY(service_.waitForRequests("POST", "/api/user", 1, 10000));
        bool signedIn = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Goes through the whole list on each try, because a request without the token may
                // have come first.
                for (const auto& r : service_.requests("POST", "/api/user"))
                    signedIn = signedIn || r.header("authorization") == "Bearer stored-before";
                return signedIn;
            },
            10000));
        ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
        QVERIFY(program.process.waitForFinished(10000));
    }

    void aRelaunchWaitsForThePreviousInstance() {
        // Keeps the single-instance name until the test ends it, so the relaunched program has
        // something to wait for.
        auto previous = std::make_unique<Program>();
        QVERIFY(previous->waitFor("✅ Keyboard monitoring started"));
        // Every claim of the name opens its lock file, and a start claims again only after
        // finding the name taken: the second open shows the relaunch is in its wait.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const testing_support::ScopeExit closeWatch([watch] { ::close(watch); });
        const QByteArray lock = QFile::encodeName(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/com.wispertail.app.lock");
        // Set after the previous instance is up, so its own opening of the lock is not counted,
        // and before the relaunch starts, so neither of that one's is missed. The file must exist
        // by now, or the watch cannot be added.
        QVERIFY(::inotify_add_watch(watch, lock.constData(), IN_OPEN) >= 0);
        Program relaunched({"--relaunch"});
        // Lives outside the lambda because the opens may come in separate reads across several
        // tries.
        int opens = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The kernel writes inotify_event records into the buffer, and they are read in
                // place through a cast, so the bytes need that type's alignment.
                alignas(inotify_event) char buffer[4096];
                for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
                    for (ssize_t at = 0; at < n;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                        opens += (event->mask & IN_OPEN) ? 1 : 0;
                        // Records vary in length: a header, then as many name bytes as len says.
                        // For a watched file len is 0, so with a 16-byte header two records are
                        // read at offsets 0 and 16.
                        at += ssize_t(sizeof(inotify_event)) + event->len;
                    }
                return opens >= 2;
            },
            10000));
        ::kill(static_cast<pid_t>(previous->process.processId()), SIGTERM);
        // Ended just now, once the relaunch is known to be waiting. Ended earlier, it might have
        // left the name free at the first claim, and the wait would go untested.
        QVERIFY(previous->process.waitForFinished(10000));
        QVERIFY(relaunched.waitFor("🔄 Relaunch: previous instance has exited"));
        QVERIFY(relaunched.waitFor("✅ Keyboard monitoring started"));
        // Its output is in order: nothing before these lines said another instance runs.
        QVERIFY(!relaunched.saw("already running"));
        // The wait must be silent: the alert of a plain second start does not belong to a
        // relaunch.
        QVERIFY(!relaunched.saw("🔔 Alert"));
        ::kill(static_cast<pid_t>(relaunched.process.processId()), SIGTERM);
        QVERIFY(relaunched.process.waitForFinished(10000));
    }

    // Garbage in the settings file of a user who switched launch at login off: the
    // real program keeps what still reads, says so once, and starts as before, not
    // as a first launch.
    void aDamagedSettingsFileIsToldAndNoFirstLaunch() {
        // A fixed value, so the log and the rewritten file can be checked for this very identity.
        // A newly made one would show that the stored value was lost.
        const QString uuid = QStringLiteral("0A1B2C3D-4E5F-4061-8273-948596A7B8C9");
        writeSettings({{"service_base_url", text(service_.baseUrl())},
                       {"health_check_base_url", text(service_.healthBaseUrl())},
                       {"HasLaunchedBefore", boolean(true)},
                       {"onboardingCompleted", boolean(true)},
                       {"AutoStartEnabled", boolean(false)},
                       {"Wispertail_DeviceUUID", text(uuid)}});
        if (QTest::currentTestFailed()) return;
        // The first test leaves this entry behind. With launch at login off it must be absent,
        // since the program falls back on what is registered when the setting cannot be read.
        QFile::remove(configDir() + "/autostart/com.wispertail.autostart.desktop");
        const QString path = configDir() + "/Wispertail/com.wispertail.app.json";
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The space after the colon relies on the indented form that toJson() writes by default.
        const qsizetype at = bytes.indexOf("\"AutoStartEnabled\": {");
        QVERIFY(at > 0);
        // The searched text is 21 bytes long, so the damage starts just after the opening brace.
        // Six bytes are replaced by six, which leaves the other entries where they were.
        bytes.replace(at + 21, 6, "\x01\xff#!#!");  // the entry of the choice is what is hit
        // The read left the position at the end. Emptying the file and going back to its start
        // makes the write replace the content and not follow it.
        QVERIFY(file.resize(0) && file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        Program program;
        QVERIFY(program.waitFor("✅ Keyboard monitoring started"));
        // Six entries were written and one was damaged, so five are recovered. The log line and
        // the alert must both give that number.
        QVERIFY(program.saw("⚠️ Settings: Settings file could not be read; a copy was kept at " + path.toUtf8() +
                            ".damaged; 5 entries still read in it"));
        QVERIFY(program.saw("🔔 Alert: Settings File Was Damaged | Wispertail could not read its settings file. A "
                            "copy of it was kept at " + path.toUtf8() + ".damaged  5 settings were recovered"));
        QVERIFY(program.saw("📱 Device UUID loaded from UserDefaults: 0A1B2C3D..."));
        // With the choice itself unreadable, the missing autostart entry is what says "disabled".
        QVERIFY(program.saw("🔄 Auto-start preference not in the settings that could be read; keeping it as "
                            "registered: disabled"));
        // These three lines would belong to a program that took the damaged file for a fresh
        // installation.
        QVERIFY(!program.saw("New Device UUID created"));
        QVERIFY(!program.saw("First time setup"));
        QVERIFY(!program.saw("FIRST LAUNCH"));
        // Confirms on disk what the log claims: starting did not register the program for login
        // again.
        QVERIFY(!QFile::exists(configDir() + "/autostart/com.wispertail.autostart.desktop"));
        ::kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
        QVERIFY(program.process.waitForFinished(10000));
        QCOMPARE(program.process.exitCode(), 0);

        // What was kept replaced the damaged file; the copy holds the damaged bytes.
        QFile kept(path + ".damaged");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Compared with the bytes as they were written, so the copy was made before anything was
        // repaired or dropped.
        QCOMPARE(kept.readAll(), bytes);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject values = QJsonDocument::fromJson(file.readAll()).object().value("values").toObject();
        QCOMPARE(values.value("Wispertail_DeviceUUID").toObject().value("text").toString(), uuid);
        // The default of true makes a missing entry fail here: the choice must have been written
        // back as false.
        QCOMPARE(values.value("AutoStartEnabled").toObject().value("bool").toBool(true), false);
        QCOMPARE(values.value("service_base_url").toObject().value("text").toString(), service_.baseUrl());
        // Removes the copy so that it does not remain in the settings folder after the test.
        QFile::remove(path + ".damaged");
    }
};

WT_TEST(TestProgramIntegration)
#include "TestProgramIntegration.moc"
