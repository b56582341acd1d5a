#pragma once
#include "platform/SingleInstance.h"

#include <QStringList>

// Scripted instance guard: the test sets what claim and forward answer; the fake
// records forwarded lines and can play a line arriving from another start.
class FakeSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    using SingleInstance::SingleInstance;

    Claim claim() override;
    bool forward(const QString& message) override;
    QString lastError() const override { return error; }

    // A line from another start, as the running instance would report it.
    void receive(const QString& message) { emit messageReceived(message); }

    Claim claimResult = Claim::claimed;
    bool forwardResult = true;
    QString error;
    int claimCount = 0;
    QStringList forwarded;  // every line forward() was given, delivered or not
};
