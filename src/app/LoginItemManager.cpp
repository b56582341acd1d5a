/*
 * Keeps the stored auto-start choice and the desktop's login entry in step. ask puts a request on
 * a serial queue; the job there changes the entry and files an outcome, which takeOutcomes later
 * takes in through receiver_ or waitForDesktop. The mutex guards only the outcome list. pending_
 * and pendingState_ have no lock, so requests and the taking in of outcomes belong on one thread.
 */
#include "app/LoginItemManager.h"

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/LoginItems.h"
#include "platform/Platform.h"
#include "recording/SerialQueue.h"

LoginItemManager::LoginItemManager(Defaults& defaults, LoginItems& loginItems)
    : defaults_(defaults), loginItems_(loginItems) {}

LoginItemManager::~LoginItemManager() {
    // The queue runs what is left (the entry is still written); its outcomes are not taken in.
    queue_.reset();
}

LoginItemManager& LoginItemManager::shared() {
    static LoginItemManager instance(*Platform::shared().defaults, *Platform::shared().loginItems);
    return instance;
}

void LoginItemManager::initializeWithDefaults() {
    if (const auto stored = defaults_.boolValue(kDefaultsKey)) {
        Log::line(QStringLiteral("🔄 Respecting existing auto-start preference: ") +
                  (*stored ? QStringLiteral("enabled") : QStringLiteral("disabled")));
        // A stored "off" leaves any existing registration alone.
        if (*stored) ask(Request::enable, nullptr, {});
        return;
    }
    if (defaults_.loadTrouble().kind != Defaults::LoadTrouble::Kind::none) {
        // The choice was lost with a damaged or unreadable settings file, not never
        // made: the registration on disk is the user's last word.
        const bool registered = loginItems_.isRegistered();
        Log::line(QStringLiteral("🔄 Auto-start preference not in the settings that could be read; keeping it as "
                                 "registered: ") +
                  (registered ? QStringLiteral("enabled") : QStringLiteral("disabled")));
        // Stored without a request, since the entry on disk already has this state; the next start
        // then finds a stored choice.
        defaults_.set(kDefaultsKey, registered);
        return;
    }
    Log::line(QStringLiteral("🎆 First time setup - enabling auto-start by default"));
    setEnabled(true);
}

void LoginItemManager::setEnabled(bool enabled, QObject* context, Done done) {
    defaults_.set(kDefaultsKey, enabled);
    ask(enabled ? Request::setOn : Request::setOff, context, std::move(done));
}

// While requests are under way the desktop may still show the old state, so the answer is the last
// state asked for.
bool LoginItemManager::isRegistered() const { return pending_ > 0 ? pendingState_ : loginItems_.isRegistered(); }

void LoginItemManager::ask(Request request, QObject* context, Done done) {
    if (!queue_) queue_ = std::make_unique<SerialQueue>(QStringLiteral("login item"));
    ++pending_;
    pendingState_ = request != Request::setOff;
    LoginItems* items = &loginItems_;
    queue_->async([this, items, request, guarded = context != nullptr, context = QPointer<QObject>(context),
                   done = std::move(done)] {
        Outcome outcome{request, {}, false, guarded, context, done};
        outcome.result = request == Request::setOff ? items->unregisterAtLogin() : items->registerAtLogin();
        // Read back after a failed attempt too, so that take can store what is really registered.
        outcome.registered = items->isRegistered();
        {
            std::lock_guard lock(outcomesMutex_);
            outcomes_.push_back(std::move(outcome));
        }
        QMetaObject::invokeMethod(&receiver_, [this] { takeOutcomes(); }, Qt::QueuedConnection);
    });
}

void LoginItemManager::waitForDesktop() {
    if (!queue_) return;
    // After draining, the outcomes are taken here at once; the queued calls to takeOutcomes still
    // arrive later and find these already gone.
    queue_->drain();
    takeOutcomes();
}

void LoginItemManager::takeOutcomes() {
    std::vector<Outcome> outcomes;
    {
        std::lock_guard lock(outcomesMutex_);
        // Swapped out so that callbacks run without the mutex, and one that makes a new request
        // cannot block the queue.
        outcomes.swap(outcomes_);
    }
    for (const Outcome& outcome : outcomes) take(outcome);
}

void LoginItemManager::take(const Outcome& outcome) {
    // Counted down before the callback, so after the last outcome isRegistered asks the desktop
    // again. With on and then off requested, a failed first outcome leaves pending_ at 1 and the
    // stored "off" untouched.
    --pending_;
    const LoginItems::Result& result = outcome.result;
    if (outcome.request == Request::enable) {
        Log::line(result.ok ? QStringLiteral("✅ Auto-start enabled successfully")
                            : QStringLiteral("📋 Auto-start preference saved (will activate when app is installed)"));
    } else {
        const bool enabled = outcome.request == Request::setOn;
        if (!result.ok) {
            // A later change on its way has the last word on the stored value.
            if (pending_ == 0) defaults_.set(kDefaultsKey, outcome.registered);
            Log::line(QStringLiteral("❌ Auto-start could not be ") +
                      (enabled ? QStringLiteral("enabled: ") : QStringLiteral("disabled: ")) + result.error);
        } else {
            Log::line(enabled ? QStringLiteral("✅ Auto-start enabled successfully")
                              : QStringLiteral("✅ Auto-start disabled successfully"));
            Log::line(QStringLiteral("🔧 Auto-start ") +
                      (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
        }
    }
    // A null QPointer alone cannot tell "no context given" from "context since destroyed"; guarded
    // does, and only the second case drops the callback.
    if (outcome.done && (!outcome.guarded || outcome.context)) outcome.done(result);
}
