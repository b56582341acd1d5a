/*
 * Drives the claim, forward and receive paths of LocalSingleInstance over real Unix sockets in
 * temporary folders. The running instance lives on the test's own thread and needs that thread's
 * event loop to accept and answer, so a forward that expects an answer goes through
 * fromAnotherStart, which runs it on a pool thread while the loop turns. Delivered lines are
 * counted with a QSignalSpy attached after claim(). The lower-level helpers set up states an
 * orderly start would not produce: a socket file without a listener, a client that writes
 * arbitrary bytes, and a lock held in the middle of claiming.
 */
#include "platform/linux/LocalSingleInstance.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {
const QString kName = QStringLiteral("test.instance");

// A runtime folder as the session sets it up: private to the user.
struct RuntimeDir {
    // Deletes the folder when it goes out of scope. Tests declare it before their instances, so
    // those are destroyed first and can still clean up inside it.
    QTemporaryDir dir;
    // chmod is not subject to the umask, so the mode is exactly 0700. With group or other bits
    // set, claim() is expected to fail, as unusableRuntimeFolderFails checks.
    RuntimeDir() { ::chmod(QFile::encodeName(dir.path()).constData(), 0700); }
    QString path() const { return dir.path(); }
    QString socketPath() const { return dir.filePath(kName); }
};

// Runs `work` on a thread of its own, as a second start would in its own process,
// while this thread's event loop serves the running instance.
template <class F>
auto fromAnotherStart(F work) {
    // Uses the global thread pool, so `work` must not touch objects that belong to the test's
    // thread without synchronisation.
    auto future = QtConcurrent::run(work);
    // qWaitFor keeps processing events, without which the running instance could not answer. On a
    // time-out the process aborts instead of returning, because `work` may still hold references
    // to the caller's locals.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000)) qFatal("another start hung");
    return future.result();
}

bool forwardFromAnotherStart(const QString& runtimeDir, const QString& line) {
    // Captures by value and builds the instance inside the worker, so it is created, used and
    // destroyed on that one thread.
    return fromAnotherStart([=] {
        LocalSingleInstance second(runtimeDir, kName);
        return second.forward(line);
    });
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    // lstat looks at the path itself, not at the target of a link. A failure gives 0, which
    // S_ISSOCK rejects, so a missing file cannot pass for a socket.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// A socket file nobody listens on, as a killed instance leaves it.
bool leaveDeadSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // The zeroed struct supplies the terminator, so the path must be shorter than sun_path.
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    // bind() alone creates the file. Without listen() a connect is refused, and closing the
    // descriptor does not unlink the name, so the dead file stays.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// How many flocks on this inode wait for their turn (Linux lists them with "->").
int lockWaiters(ino_t inode) {
    QFile locks(QStringLiteral("/proc/locks"));
    // -1 means the list cannot be read, which the caller must tell apart from 0, nobody waiting.
    if (!locks.open(QIODevice::ReadOnly)) return -1;
    // Matches the device and inode field, such as "08:02:131090", and captures 131090. The device
    // parts are hexadecimal, the inode decimal. The anchors keep the plain numbers on the line,
    // such as the process id, from matching.
    static const QRegularExpression device(QStringLiteral("^[0-9a-f]+:[0-9a-f]+:(\\d+)$"));
    int waiting = 0;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).split(' ', Qt::SkipEmptyParts);
        // A waiter reads like "1: -> FLOCK ADVISORY WRITE 812 08:02:131090 0 EOF". The holder's
        // line has no arrow and is passed over.
        if (!fields.contains("->") || !fields.contains("FLOCK")) continue;
        // The arrow shifts the columns, so the inode is found by its shape and not by position.
        for (const QString& field : fields)
            if (const auto m = device.match(field); m.hasMatch() && m.captured(1).toULongLong() == inode) ++waiting;
    }
    return waiting;
}

// A test-side client that speaks to the running instance byte by byte.
struct RawClient {
    QLocalSocket socket;
    QByteArray received;
    explicit RawClient(const QString& path) {
        // Connected before connectToServer so no early reply is missed. The lambda holds `this`,
        // so a RawClient must stay at its address while the socket lives.
        QObject::connect(&socket, &QLocalSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToServer(path);
    }
};
}  // namespace

// Qt Test runs the private slots as test cases. A slot ending in _data only fills the table for
// its namesake, which then runs once per row with fresh locals and a fresh folder.
class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void firstClaimsLaterStartsFindIt() {
        RuntimeDir runtime;
        {
            // The inner block ends the lives of the three instances before the check that the
            // socket file is gone.
            LocalSingleInstance first(runtime.path(), kName);
            QCOMPARE(first.claim(), SingleInstance::Claim::claimed);
            const mode_t mode = modeOf(runtime.socketPath());
            QVERIFY(S_ISSOCK(mode));
            // 077 masks the group and other permission bits, so 0600 and 0700 pass while 0660
            // fails.
            QCOMPARE(mode & 077, mode_t(0));  // nobody else may connect and read tokens

            LocalSingleInstance second(runtime.path(), kName);
            QCOMPARE(second.claim(), SingleInstance::Claim::alreadyRunning);
            // A third start shows that the second one's losing claim left the running instance's
            // socket in place.
            LocalSingleInstance third(runtime.path(), kName);
            QCOMPARE(third.claim(), SingleInstance::Claim::alreadyRunning);
        }
        QVERIFY(!QFile::exists(runtime.socketPath()));  // a clean exit leaves nothing behind
        LocalSingleInstance next(runtime.path(), kName);
        QCOMPARE(next.claim(), SingleInstance::Claim::claimed);
    }

    void forwardDeliversTheLine_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("sign-in URL") << QStringLiteral("wispertail://auth?token=abc.DEF-123_x");
        // An empty line is still a message: it has to arrive once, as empty text, and not be
        // skipped.
        QTest::newRow("empty line") << QString();
        QTest::newRow("non-ASCII text") << QStringLiteral("wispertail://auth?token=Grüße🎙️");
        // The limit counts the text without its line break: this many one-byte characters must
        // still pass.
        QTest::newRow("exactly the byte limit") << QString(SingleInstance::kMaxMessageBytes, 'a');
        // U+00E9 takes two bytes in UTF-8, so half as many characters already fill the limit.
        QTest::newRow("byte limit in two-byte characters")
            << QString(SingleInstance::kMaxMessageBytes / 2, QChar(0x00E9));
    }
    void forwardDeliversTheLine() {
        QFETCH(QString, line);
        RuntimeDir runtime;
        LocalSingleInstance running(runtime.path(), kName);
        QCOMPARE(running.claim(), SingleInstance::Claim::claimed);
        QSignalSpy received(&running, &SingleInstance::messageReceived);
        std::atomic<bool> onMainThread = false;
        // A direct connection runs the lambda on the emitting thread, which is what is being
        // checked. An automatic one would be queued to the test's thread and hide an emission from
        // elsewhere.
        connect(&running, &SingleInstance::messageReceived, this,
                [&] { onMainThread = QThread::currentThread() == thread(); }, Qt::DirectConnection);

        QVERIFY(forwardFromAnotherStart(runtime.path(), line));
        // Checked without a further wait: once forward() has reported success, the line must
        // already have been emitted.
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), line);
        QVERIFY(onMainThread);
    }

    void forwardRefuses_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("line break inside") << QStringLiteral("wispertail://auth\n?token=x");
        // The line break ends a message on the wire, so even a trailing one is refused, not
        // trimmed.
        QTest::newRow("trailing line break") << QStringLiteral("wispertail://auth?token=x\n");
        QTest::newRow("one byte over the limit") << QString(SingleInstance::kMaxMessageBytes + 1, 'a');
        // Counted in characters this is about half the limit, and only the UTF-8 length exceeds
        // it. A check on QString::size() would let it through.
        QTest::newRow("over the limit in two-byte characters")
            << QString(SingleInstance::kMaxMessageBytes / 2 + 1, QChar(0x00E9));
    }
    void forwardRefuses() {
        QFETCH(QString, line);
        RuntimeDir runtime;
        // A bare listener, so a line that should have been refused shows up as a connection.
        QLocalServer listener;
        QVERIFY(listener.listen(runtime.socketPath()));
        // Capturing by reference works because fromAnotherStart does not return before the work
        // ends. The error text is copied out while `second` still exists.
        const auto [sent, error] = fromAnotherStart([&] {
            LocalSingleInstance second(runtime.path(), kName);
            const bool ok = second.forward(line);
            return std::pair(ok, second.lastError());
        });
        QVERIFY(!sent);
        QVERIFY(!error.isEmpty());
        // The wait above turned this thread's event loop, so a connection made by the refused
        // forward would be pending by now.
        QVERIFY(!listener.hasPendingConnections());
    }

    void forwardWithoutRunningInstanceFails() {
        RuntimeDir runtime;
        LocalSingleInstance second(runtime.path(), kName);
        // Here the socket file does not exist at all; further down it exists but the connect is
        // refused. Both must count as failure.
        QVERIFY(!second.forward(QStringLiteral("wispertail://auth?token=x")));
        QVERIFY(!second.lastError().isEmpty());
        QVERIFY(leaveDeadSocket(runtime.socketPath()));
        QVERIFY(!second.forward(QStringLiteral("wispertail://auth?token=x")));
    }

    void leftoverNameIsTakenOver_data() {
        QTest::addColumn<bool>("socketFile");
        QTest::newRow("socket of a killed instance") << true;
        QTest::newRow("plain file in its place") << false;
    }
    void leftoverNameIsTakenOver() {
        QFETCH(bool, socketFile);
        RuntimeDir runtime;
        if (socketFile) {
            QVERIFY(leaveDeadSocket(runtime.socketPath()));
        } else {
            QFile file(runtime.socketPath());
            // Opening for writing creates the empty file, and leaving the block closes it before
            // the claim.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        LocalSingleInstance running(runtime.path(), kName);
        QCOMPARE(running.claim(), SingleInstance::Claim::claimed);
        QSignalSpy received(&running, &SingleInstance::messageReceived);
        // A delivered line proves that the new socket really listens, which the result of claim()
        // alone would not.
        QVERIFY(forwardFromAnotherStart(runtime.path(), "after the crash"));
        QCOMPARE(received.count(), 1);
    }

    void unusableRuntimeFolderFails_data() {
        QTest::addColumn<QString>("kind");
        // A part of the expected lastError() text, so that a row cannot pass by failing for a
        // different reason.
        QTest::addColumn<QString>("reason");
        QTest::newRow("unset") << "unset" << "not set";
        QTest::newRow("relative path") << "relative" << "not an absolute path";
        QTest::newRow("missing") << "missing" << "No such file";
        QTest::newRow("not a folder") << "file" << "not a folder";
        QTest::newRow("open to everyone (0755)") << "0755" << "open to other users";
        QTest::newRow("open to the group (0750)") << "0750" << "open to other users";
        QTest::newRow("another user's") << "foreign" << "another user";
    }
    void unusableRuntimeFolderFails() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir base;
        // Only a path so far. The "missing" row depends on nothing being created here.
        QString folder = base.filePath("run");
        if (kind == "unset") {
            folder.clear();
        } else if (kind == "relative") {
            folder = QStringLiteral("run/user");
        } else if (kind == "file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind != "missing") {
            QVERIFY(QDir().mkdir(folder));
            const QByteArray encoded = QFile::encodeName(folder);
            if (kind == "foreign") {
                if (::geteuid() != 0) QSKIP("needs root to hand a folder to another user");
                // The mode is made acceptable first, leaving the owner as the only thing wrong
                // with the folder.
                QCOMPARE(::chmod(encoded.constData(), 0700), 0);
                QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
            } else {
                // Reads the row's text as octal: "0750" becomes rwxr-x---. Using chmod keeps the
                // umask from removing the very bits under test.
                QCOMPARE(::chmod(encoded.constData(), kind.toUInt(nullptr, 8)), 0);
            }
        }
        LocalSingleInstance instance(folder, kName);
        QCOMPARE(instance.claim(), SingleInstance::Claim::failed);
        QVERIFY2(instance.lastError().contains(reason), qPrintable(instance.lastError()));

        // The rest needs a real folder to listen in, so the unset, relative, missing and
        // plain-file rows end here.
        if (!QFileInfo(folder).isDir()) return;
        QVERIFY(!QFile::exists(QDir(folder).filePath(kName)));
        // Nor does a later start hand a token to whoever listens in such a folder.
        QLocalServer listener;
        QVERIFY(listener.listen(QDir(folder).filePath(kName)));
        // Somebody does listen this time, so the refusal has to come from the check of the folder
        // and not from a failed connect.
        QVERIFY(!forwardFromAnotherStart(folder, "wispertail://auth?token=secret"));
        QVERIFY(!listener.hasPendingConnections());
    }

    void rawClientsAreHandled_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("emitted");
        const QByteArray tooLong(SingleInstance::kMaxMessageBytes + 1, 'a');
        QTest::newRow("over-long line is dropped") << tooLong + '\n' << QStringList();
        // No line break ever comes, so the reader has to give up on size alone instead of
        // collecting bytes until a line ends.
        QTest::newRow("flood without line break is dropped") << QByteArray(20000, 'a') << QStringList();
        QTest::newRow("text that is not UTF-8 is dropped") << QByteArray("wispertail://\xff\xfe\n") << QStringList();
        // 0xCC opens a two-byte character and the line break is no valid second byte, so the line
        // ends in an incomplete character and must not be emitted in part.
        QTest::newRow("a line ending inside a character is dropped") << QByteArray("wispertail://\xcc\n") << QStringList();
        QTest::newRow("only the first line counts") << QByteArray("one\ntwo\n") << QStringList{"one"};
    }
    void rawClientsAreHandled() {
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, emitted);
        RuntimeDir runtime;
        LocalSingleInstance running(runtime.path(), kName);
        QCOMPARE(running.claim(), SingleInstance::Claim::claimed);
        QSignalSpy received(&running, &SingleInstance::messageReceived);

        RawClient client(runtime.socketPath());
        QVERIFY(client.socket.waitForConnected(2000));
        QCOMPARE(client.socket.write(sent), sent.size());
        // Answered or dropped at once, not left to the idle time-out.
        QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), QLocalSocket::UnconnectedState, 1500);
        // "ok\n" is the receipt for an emitted line. A dropped client gets no bytes, so its sender
        // cannot take the line as delivered.
        QCOMPARE(client.received, emitted.isEmpty() ? QByteArray() : QByteArray("ok\n"));
        QStringList got;
        for (const auto& arguments : received) got << arguments.at(0).toString();
        QCOMPARE(got, emitted);

        // The instance still serves the next start.
        QVERIFY(forwardFromAnotherStart(runtime.path(), "next"));
        QCOMPARE(received.count(), emitted.size() + 1);
        QCOMPARE(received.last().at(0).toString(), QString("next"));
    }

    void silentConnectionIsClosed_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("a line that never ends") << QByteArray("wispertail://auth?token=");
    }
    void silentConnectionIsClosed() {
        QFETCH(QByteArray, sent);
        RuntimeDir runtime;
        LocalSingleInstance running(runtime.path(), kName);
        QCOMPARE(running.claim(), SingleInstance::Claim::claimed);
        QSignalSpy received(&running, &SingleInstance::messageReceived);
        RawClient client(runtime.socketPath());
        QVERIFY(client.socket.waitForConnected(2000));
        if (!sent.isEmpty()) client.socket.write(sent);
        // Longer than the wait in rawClientsAreHandled, because here the instance has to run into
        // its idle time-out first.
        QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(client.received, QByteArray());
        // The unfinished text must not be emitted as a message when the connection closes.
        QCOMPARE(received.count(), 0);
    }

    void severalConnectionsAtOnce() {
        RuntimeDir runtime;
        LocalSingleInstance running(runtime.path(), kName);
        QCOMPARE(running.claim(), SingleInstance::Claim::claimed);
        QSignalSpy received(&running, &SingleInstance::messageReceived);
        // Held by pointer because the clients' lambdas captured their addresses, which a growing
        // vector of values would change.
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<RawClient>(runtime.socketPath()));
            QVERIFY(clients.back()->socket.waitForConnected(2000));
        }
        // Open connections that have not spoken yet hold up nobody.
        QVERIFY(forwardFromAnotherStart(runtime.path(), "meanwhile"));
        // Written in reverse order of connecting, so the instance cannot depend on connections
        // speaking in turn. Each message is one digit and a line break, hence 2 bytes.
        for (int i = 2; i >= 0; --i) QCOMPARE(clients[size_t(i)]->socket.write(QByteArray::number(i) + '\n'), 2);
        QTRY_COMPARE(received.count(), 4);
        QStringList got;
        for (const auto& arguments : received) got << arguments.at(0).toString();
        // Separate connections: the order in which they are read is the system's.
        std::sort(got.begin() + 1, got.end());
        // "meanwhile" stays outside the sort because it was delivered before the other three wrote
        // anything.
        QCOMPARE(got, (QStringList{"meanwhile", "0", "1", "2"}));
        // The receipt can reach a client after the signal was counted, so this waits as well.
        for (const auto& client : clients) QTRY_COMPARE(client->received, QByteArray("ok\n"));
    }

    void racingStartsTakeTurns() {
        RuntimeDir runtime;
        // Never claims; it only tells where the lock file is.
        LocalSingleInstance probe(runtime.path(), kName);
        // The test holds the lock as a start that is in the middle of claiming.
        const int fd = ::open(QFile::encodeName(probe.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        // flock belongs to the open file description, so the racer's own open() of the file blocks
        // even though it runs in the same process.
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        struct stat st {};
        QCOMPARE(::fstat(fd, &st), 0);
        // Decided before the racer starts, since without the list there is no way to see it wait.
        if (lockWaiters(st.st_ino) < 0) {
            ::close(fd);
            QSKIP("no /proc/locks");
        }
        // Tracks who still has to close the descriptor: -1 once it has been released, so the
        // cleanup does not close it twice.
        int held = fd;
        auto racer = QtConcurrent::run([&] {
            LocalSingleInstance instance(runtime.path(), kName);
            return instance.claim();
        });
        // On every path the lock goes and the racer ends before what it uses does.
        const testing_support::ScopeExit join([&] {
            // The lock must go first. A racer blocked in flock would otherwise never finish, and
            // the wait below would hang.
            if (held >= 0) ::close(held);
            racer.waitForFinished();
        });
        // Only noted here and reported after the racer has ended, so the hand-over is still played
        // through.
        const bool waited = QTest::qWaitFor([&] { return lockWaiters(st.st_ino) > 0; }, 5000);
        // The start holding the lock finishes: it listens, then lets go.
        QLocalServer first;
        // Listening comes before the release: the racer gets the lock only when there is a
        // listener to find, so its answer must be alreadyRunning.
        QVERIFY(first.listen(runtime.socketPath()));
        ::close(std::exchange(held, -1));
        QVERIFY(QTest::qWaitFor([&] { return racer.isFinished(); }, 10000));
        QVERIFY2(waited, "the second start did not wait for the lock");
        QCOMPARE(racer.result(), SingleInstance::Claim::alreadyRunning);
    }
};

WT_TEST(TestSingleInstance)
#include "TestSingleInstance.moc"
