#pragma once
#include "platform/SingleInstance.h"

#include <QByteArray>
#include <QString>
#include <chrono>

class QLocalServer;
class QLocalSocket;

// The instance name as a Unix socket in the user's runtime folder. Only that
// folder is used: a socket in a shared temporary folder could be taken by another
// user, who would then receive the lines (sign-in tokens) later starts forward.
class LocalSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    static inline const QString kDefaultName = QStringLiteral("com.wispertail.app");

    // The runtime folder of $XDG_RUNTIME_DIR and the default name.
    explicit LocalSingleInstance(QObject* parent = nullptr);
    // `runtimeDir` empty: no runtime folder (claim and forward fail).
    LocalSingleInstance(QString runtimeDir, QString name, QObject* parent = nullptr);
    ~LocalSingleInstance() override;
    // Stops listening and removes the socket, so the next start claims at once.
    void close();

    Claim claim() override;
    bool forward(const QString& message) override;
    QString lastError() const override { return lastError_; }

    QString socketPath() const;
    QString lockPath() const;

    // How long a forwarding start waits for an answer, and how long the running
    // instance keeps a connection that has not sent its line.
    static constexpr std::chrono::milliseconds kTimeout{2000};

    // What the first bytes another start sent make: wait for more, a line to refuse
    // (longer than kMaxMessageBytes, or not UTF-8), or the line itself.
    struct LineRead {
        enum class Kind { needMore, tooLong, notUtf8, line };
        Kind kind = Kind::needMore;
        qsizetype consumed = 0;  // notUtf8 and line: the line and its break
        QString message;         // line: without its break
    };
    // `pending` as peeked from the socket, at most kMaxMessageBytes + 1 bytes.
    static LineRead readLine(const QByteArray& pending);

private:
    bool checkRuntimeDir();
    Claim claimLocked();
    void accept();
    void read(QLocalSocket* socket);
    static void drop(QLocalSocket* socket);

    QString runtimeDir_;
    QString name_;
    QString lastError_;
    QLocalServer* server_ = nullptr;
};
