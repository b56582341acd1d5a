#pragma once
#include <QObject>
#include <QString>

// One running instance per user. The first start claims the name and listens;
// a later start finds it, may hand it one line (a URL to open) and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Longest line accepted from another start, in bytes.
    static constexpr int kMaxMessageBytes = 4096;

    enum class Claim { claimed, alreadyRunning, failed };

    using QObject::QObject;
    ~SingleInstance() override = default;

    // Claims the instance name. `alreadyRunning` when another instance answers;
    // a name left by a crashed instance (nobody answers) is taken over.
    virtual Claim claim() = 0;
    // Sends one line to the running instance; true when it was delivered.
    virtual bool forward(const QString& message) = 0;
    virtual QString lastError() const = 0;

signals:
    // A line another start sent (main thread).
    void messageReceived(const QString& message);
};
