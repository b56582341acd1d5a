/*
 * Registers key combinations with the platform and turns its press and release callbacks into
 * closures queued on the manager's thread. Three tables share the same identifiers: the
 * definitions outlive a pause, while the registered set and the handlers describe only what the
 * platform holds now. Registering and resuming both go through registerHotKeyWithID, and pausing
 * empties the two live tables. Pause and resume may start on a worker, which then blocks until the
 * owning thread has done the work.
 */
#include "recording/HotKeyManager.h"

#include "platform/GlobalHotKeys.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
// Runs `work` on the thread of `target` and waits until the posted call is gone:
// run, or dropped because `target` died first. Standard primitives rather than a
// blocking queued call keep the hand-over visible to the race checker. Never call
// it on the thread of `target`.
void runOnThreadOfAndWait(QObject* target, std::function<void()> work) {
    // Both threads own this through a shared_ptr, so the mutex outlives the waiter's return while
    // the finisher is still unlocking it.
    struct Handshake {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    // Signals from its destructor, so the waiter wakes whether the queued closure ran or was
    // destroyed unrun.
    struct Finisher {
        explicit Finisher(std::shared_ptr<Handshake> h) : handshake(std::move(h)) {}
        Finisher(const Finisher&) = delete;
        Finisher& operator=(const Finisher&) = delete;
        ~Finisher() {
            std::lock_guard lock(handshake->mutex);
            handshake->done = true;
            handshake->finished.notify_all();
        }
        std::shared_ptr<Handshake> handshake;
    };
    auto handshake = std::make_shared<Handshake>();
    auto finisher = std::make_shared<Finisher>(handshake);
    QMetaObject::invokeMethod(target, [work = std::move(work), finisher] { work(); }, Qt::QueuedConnection);
    // Drops the local reference. If it were kept, the finisher would outlive the queued closure
    // and the wait below would never end.
    finisher.reset();
    std::unique_lock lock(handshake->mutex);
    // The predicate covers work that finished before this wait began, when the notification has
    // already passed.
    handshake->finished.wait(lock, [&handshake] { return handshake->done; });
}
}  // namespace

HotKeyManager::HotKeyManager(GlobalHotKeys* hotKeys, QObject* parent) : QObject(parent), hotKeys_(hotKeys) {
    Q_ASSERT(hotKeys_);
    hotKeys_->setHandler([this](std::uint32_t id, bool pressed) { return handleHotKeyEvent(id, pressed); });
}

HotKeyManager::~HotKeyManager() {
    // Give the combinations back; the platform must not call into a dead registry.
    for (std::uint32_t id : hotKeyRefs_) hotKeys_->unregisterHotKey(id);
    hotKeys_->setHandler({});
}

HotKeyManager& HotKeyManager::shared() {
    static HotKeyManager* instance = [] {
        const auto make = [] { return new HotKeyManager(Platform::shared().globalHotKeys); };
        // The registry belongs to the main thread even when a worker asks first.
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application object there is no main thread to hand over to, so the manager is
        // made on the calling thread.
        if (!app || QThread::currentThread() == app->thread()) return make();
        HotKeyManager* created = nullptr;
        runOnThreadOfAndWait(app, [&created, &make] { created = make(); });
        return created;
    }();
    return *instance;
}

std::uint32_t HotKeyManager::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, Action onPressed,
                                            Action onReleased) {
    Q_ASSERT(QThread::currentThread() == thread());
    // Counting starts at 1, which leaves 0 free to mean a refused registration. A refusal still
    // uses up its number.
    const std::uint32_t id = nextHotKeyID_++;
    HotKeyDefinition& definition = hotKeyDefinitions_[id];
    definition = HotKeyDefinition{keyCode, modifiers, std::move(onPressed), std::move(onReleased)};
    return registerHotKeyWithID(id, definition);
}

// Both live tables are filled only after the platform accepts, so they hold the same identifiers.
std::uint32_t HotKeyManager::registerHotKeyWithID(std::uint32_t id, const HotKeyDefinition& definition) {
    const int status = hotKeys_->registerHotKey(id, definition.keyCode, definition.modifiers);
    if (status != 0) {
        Log::line(QStringLiteral("❌ HotKeyManager: Failed to register hotkey (Error: %1)").arg(status));
        return 0;
    }
    hotKeyRefs_.insert(id);
    // The closures are copied, so clearing the handlers in a pause leaves the definition able to
    // supply them again.
    hotKeyHandlers_[id] = Handlers{definition.onPressed, definition.onReleased};
    Log::line(QStringLiteral("✅ HotKeyManager: Registered hotkey ID %1 (Code: %2, Mods: %3)")
                  .arg(id)
                  .arg(definition.keyCode)
                  .arg(definition.modifiers));
    return id;
}

void HotKeyManager::runOnOwnThread(const std::function<void()>& work) {
    // Queuing to the current thread and then waiting for it would block forever, so the work runs
    // directly here.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // The caller (selected-text capture's worker) must not go on before the
    // combinations are really withdrawn or restored.
    runOnThreadOfAndWait(this, work);
}

void HotKeyManager::pauseAll() {
    runOnOwnThread([this] { pauseAllHere(); });
}

void HotKeyManager::resumeAll() {
    runOnOwnThread([this] { resumeAllHere(); });
}

void HotKeyManager::pauseAllHere() {
    Log::line(QStringLiteral("⏸️ HotKeyManager: Pausing all hotkeys..."));
    // A second pause finds the set empty and unregisters nothing.
    for (std::uint32_t id : hotKeyRefs_) hotKeys_->unregisterHotKey(id);
    hotKeyRefs_.clear();
    hotKeyHandlers_.clear();
}

void HotKeyManager::resumeAllHere() {
    Log::line(QStringLiteral("▶️ HotKeyManager: Resuming all hotkeys..."));
    // Identifiers already registered are skipped. If 1 and 3 are live and 2 was refused, a resume
    // without a pause tries only 2; after a pause it tries all three.
    for (const auto& [id, definition] : hotKeyDefinitions_)
        if (hotKeyRefs_.count(id) == 0) registerHotKeyWithID(id, definition);
}

bool HotKeyManager::handleHotKeyEvent(std::uint32_t id, bool pressed) {
    const auto found = hotKeyHandlers_.find(id);
    if (found == hotKeyHandlers_.end()) return false;
    Action action;
    if (pressed) {
        Log::line(QStringLiteral("🔥 HotKeyManager: Hotkey PRESSED (ID: %1)").arg(id));
        action = found->second.press;
    } else {
        Log::line(QStringLiteral("❄️ HotKeyManager: Hotkey RELEASED (ID: %1)").arg(id));
        action = found->second.release;
    }
    // The action is a copy, so a pause before it runs does not cancel it. An empty release action
    // queues nothing, yet the event still counts as handled.
    if (action) QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
    return true;
}
