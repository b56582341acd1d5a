/*
 * Makes one process the owner of a Unix socket in the user's runtime folder and lets later starts
 * hand it a line of text. claim takes a file lock, looks for a listener, and clears a dead socket
 * and listens if there is none. forward connects, sends one UTF-8 line ending in a break and waits
 * for the acknowledgement. On the owner's side accept prepares each connection, read checks the
 * line, and messageReceived carries it on through the event loop. Failures of claim and forward
 * leave their reason in lastError_.
 */
#include "platform/linux/LocalSingleInstance.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Both ends share this constant: read sends it and forward accepts nothing else as confirmation.
const QByteArray kAcknowledgement = QByteArrayLiteral("ok\n");

// Reads errno, so it must run right after the failing call, before another call can overwrite it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Holds an exclusive flock on a file for its lifetime; it is released on close,
// also when the process dies, so a crash never leaves the name locked.
class FileLock {
public:
    explicit FileLock(const QString& path) {
        // Close-on-exec matters because a flock belongs to the open file: a child program that
        // inherited the descriptor would keep the lock held after this process closed its own.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = systemError();
            return;
        }
        int rc;
        // Blocks until another holder lets go; a signal that interrupts the wait just starts it
        // again.
        do rc = ::flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // The text is taken before close, which may change errno.
            error_ = systemError();
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice, possibly hitting an unrelated file that had
    // reused the number.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    QString error() const { return error_; }

private:
    int fd_ = -1;
    QString error_;
};
}  // namespace

// An unset variable gives an empty folder, which checkRuntimeDir then refuses.
LocalSingleInstance::LocalSingleInstance(QObject* parent)
    : LocalSingleInstance(qEnvironmentVariable("XDG_RUNTIME_DIR"), kDefaultName, parent) {}

LocalSingleInstance::LocalSingleInstance(QString runtimeDir, QString name, QObject* parent)
    : SingleInstance(parent), runtimeDir_(std::move(runtimeDir)), name_(std::move(name)) {}

LocalSingleInstance::~LocalSingleInstance() { close(); }

void LocalSingleInstance::close() {
    // Closing removes the socket file, so the next start claims at once.
    if (server_) server_->close();
}

QString LocalSingleInstance::socketPath() const { return runtimeDir_ + '/' + name_; }
QString LocalSingleInstance::lockPath() const { return socketPath() + QStringLiteral(".lock"); }

// Run before the folder is used by claim or forward. The checks go from the path's form to what is
// on disk, and the first that fails sets lastError_.
bool LocalSingleInstance::checkRuntimeDir() {
    if (runtimeDir_.isEmpty()) {
        lastError_ = QStringLiteral("XDG_RUNTIME_DIR is not set; no private folder for the instance socket");
        return false;
    }
    // Qt would put a socket name without a leading slash into the shared temporary folder.
    if (!runtimeDir_.startsWith('/')) {
        lastError_ = QStringLiteral("Runtime folder %1 is not an absolute path").arg(runtimeDir_);
        return false;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(runtimeDir_).constData(), &st) != 0) {
        lastError_ = QStringLiteral("Runtime folder %1: %2").arg(runtimeDir_, systemError());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        lastError_ = QStringLiteral("Runtime folder %1 is not a folder").arg(runtimeDir_);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        lastError_ = QStringLiteral("Runtime folder %1 belongs to another user").arg(runtimeDir_);
        return false;
    }
    // Any permission bit for group or others is enough to refuse: 0750 leaves 050 and fails, while
    // 0700 leaves 0 and passes.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        lastError_ = QStringLiteral("Runtime folder %1 is open to other users (mode %2)")
                         .arg(runtimeDir_)
                         .arg(st.st_mode & 07777, 4, 8, QChar('0'));
        return false;
    }
    return true;
}

SingleInstance::Claim LocalSingleInstance::claim() {
    // Claiming again while holding a server is a no-op that reports success.
    if (server_) return Claim::claimed;
    if (!checkRuntimeDir()) return Claim::failed;
    // Two starts at once: without the lock both could find no answer and both listen.
    FileLock lock(lockPath());
    if (!lock.held()) {
        lastError_ = QStringLiteral("Cannot lock %1: %2").arg(lockPath(), lock.error());
        return Claim::failed;
    }
    // The lock is released only after this returns, when the socket is already listening. A start
    // that was waiting on the lock therefore finds a listener and reports alreadyRunning.
    return claimLocked();
}

SingleInstance::Claim LocalSingleInstance::claimLocked() {
    const QString path = socketPath();
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(int(kTimeout.count()))) {
            // The probe leaves without sending a line, so the running instance gets no message
            // from it.
            probe.abort();
            return Claim::alreadyRunning;
        }
        // Refused or absent: nobody listens, so what is left there belongs to an
        // instance that died. Anything else (a listener too busy to accept) is
        // not ours to take over.
        const auto error = probe.error();
        if (error != QLocalSocket::ConnectionRefusedError && error != QLocalSocket::ServerNotFoundError) {
            lastError_ = QStringLiteral("Cannot reach %1: %2").arg(path, probe.errorString());
            return Claim::failed;
        }
    }
    // A leftover socket file would make listen fail with an address in use. The lock keeps this
    // from deleting a socket that another start has just made.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        lastError_ = QStringLiteral("Cannot listen on %1: %2").arg(path, server->errorString());
        delete server;
        return Claim::failed;
    }
    // The folder already keeps others out; the socket itself should too.
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0) {
        lastError_ = QStringLiteral("Cannot restrict %1: %2").arg(path, systemError());
        server->close();
        delete server;
        return Claim::failed;
    }
    // Set only once listening and chmod have both succeeded, so a failed claim leaves server_ null
    // and can be tried again.
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &LocalSingleInstance::accept);
    return Claim::claimed;
}

bool LocalSingleInstance::forward(const QString& message) {
    const QByteArray line = message.toUtf8();
    // The break marks the end of the message on the wire, so one inside the text would cut it
    // short at the receiver.
    if (line.contains('\n')) {
        lastError_ = QStringLiteral("A forwarded line cannot hold a line break");
        return false;
    }
    // The limit counts UTF-8 bytes, not characters: "é" takes two.
    if (line.size() > kMaxMessageBytes) {
        lastError_ = QStringLiteral("A forwarded line is limited to %1 bytes (this one has %2)")
                         .arg(kMaxMessageBytes)
                         .arg(line.size());
        return false;
    }
    if (!checkRuntimeDir()) return false;

    // One deadline covers connecting, sending and the confirmation together. If connecting takes
    // 500 of the 2000 ms, 1500 remain for the rest.
    const QDeadlineTimer deadline(kTimeout);
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        lastError_ = QStringLiteral("No running instance answers: %1").arg(socket.errorString());
        return false;
    }
    socket.write(line + '\n');
    // write only queues the bytes; without an event loop running here, they leave during these
    // waits.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            lastError_ = QStringLiteral("The running instance did not take the line: %1").arg(socket.errorString());
            return false;
        }
    // The answer may arrive in pieces, so this waits for a whole line before comparing.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            lastError_ = QStringLiteral("The running instance did not confirm the line");
            return false;
        }
    if (socket.readLine(kAcknowledgement.size() + 1) != kAcknowledgement) {
        lastError_ = QStringLiteral("The running instance gave an unexpected answer");
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

void LocalSingleInstance::accept() {
    // Several starts may be queued at once; the loop runs until none is pending.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // Room for the longest allowed line plus its break. One byte more than the limit is also
        // what lets readLine recognise a line as too long.
        socket->setReadBufferSize(kMaxMessageBytes + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A start that connects and never finishes its line does not keep the connection.
        QTimer::singleShot(kTimeout, socket, [socket] { drop(socket); });
        // Bytes may have arrived before readyRead was connected, and no further signal is certain
        // to come for them.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void LocalSingleInstance::drop(QLocalSocket* socket) {
    socket->abort();
    // Needed for a socket that was already unconnected, where abort emits no disconnected signal.
    // Scheduling the deletion twice is harmless.
    socket->deleteLater();
}

void LocalSingleInstance::read(QLocalSocket* socket) {
    // The read buffer holds at most one line and its break, so a flood stays out of memory.
    const LineRead incoming = readLine(socket->peek(kMaxMessageBytes + 1));
    switch (incoming.kind) {
    // Peeking left the bytes in the buffer, so the next readyRead looks at the line again from its
    // start.
    case LineRead::Kind::needMore: return;
    case LineRead::Kind::tooLong:
        Log::line(QStringLiteral("⚠️ Dropped an over-long line from another start"));
        drop(socket);
        return;
    case LineRead::Kind::notUtf8:
        Log::line(QStringLiteral("⚠️ Dropped a line from another start that is not UTF-8"));
        drop(socket);
        return;
    case LineRead::Kind::line: break;
    }
    socket->read(incoming.consumed);
    const QString message = incoming.message;
    // One line per connection; whatever follows is never read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    // The confirmation is queued before the message is emitted, so it tells the sender that the
    // line arrived, not that it was acted on. disconnectFromServer lets queued bytes go out before
    // closing.
    socket->write(kAcknowledgement);
    socket->disconnectFromServer();
    emit messageReceived(message);
}
