#pragma once
#include "platform/LoginItems.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Defaults;
class SerialQueue;

// Applies the user's launch-at-login choice ("AutoStartEnabled"). The desktop's
// entry is written (and synced) on a queue of the manager's own, in the order the
// changes were asked for; what the desktop answered comes back to the main thread.
class LoginItemManager {
public:
    static inline const QString kDefaultsKey = QStringLiteral("AutoStartEnabled");
    using Done = std::function<void(const LoginItems::Result&)>;

    LoginItemManager(Defaults& defaults, LoginItems& loginItems);
    ~LoginItemManager();
    static LoginItemManager& shared();

    void initializeWithDefaults();
    // Stores the choice at once and asks the desktop on the queue. When the desktop
    // refuses, the stored value goes back to what the desktop has, so it never claims
    // a start at login that will not happen; then `done` (when its `context` is still
    // there) hears the result, on the main thread.
    void setEnabled(bool enabled, QObject* context = nullptr, Done done = {});
    // What the desktop has; while a change is on its way, the state it asks for.
    bool isRegistered() const;
    // Blocks until every request queued so far is done and its outcome taken in: for
    // the end of a process that must know, and for tests.
    void waitForDesktop();

private:
    enum class Request { enable, setOn, setOff };
    struct Outcome {
        Request request;
        LoginItems::Result result;
        bool registered = false;  // what the desktop has after the request
        bool guarded = false;  // a context was given: `done` runs only while it is there
        QPointer<QObject> context;
        Done done;
    };
    void ask(Request request, QObject* context, Done done);
    void takeOutcomes();
    void take(const Outcome& outcome);

    Defaults& defaults_;
    LoginItems& loginItems_;
    int pending_ = 0;
    bool pendingState_ = false;  // the state the last request still on its way asks for
    QObject receiver_;           // outcomes are posted to the main thread through it
    std::mutex outcomesMutex_;
    std::vector<Outcome> outcomes_;
    std::unique_ptr<SerialQueue> queue_;  // last: runs what is queued before the rest goes
};
