#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

class GlobalHotKeys;

// The process-wide registry of global key combinations. A combination's press
// and release run closures later on the main thread, never inside the platform
// callback. All registrations can be withdrawn for a moment (while the program
// posts its own copy shortcut) and restored.
//
// Lives on the main thread. registerHotKey() is main-thread only; pauseAll() and
// resumeAll() may also be called from a worker, which then waits while the work
// runs on the main thread.
class HotKeyManager : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    struct HotKeyDefinition {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;  // GlobalHotKeys::kCommand | kShift | kOption | kControl
        Action onPressed;
        Action onReleased;  // may be empty: releases are then ignored
    };

    // `hotKeys` is not owned and must outlive the manager.
    explicit HotKeyManager(GlobalHotKeys* hotKeys, QObject* parent = nullptr);
    ~HotKeyManager() override;
    static HotKeyManager& shared();

    // Takes the next identifier (never reused), keeps the definition for good and
    // registers it. Returns the identifier, or 0 when the system refused it; a refused
    // definition is tried again at every resumeAll().
    std::uint32_t registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, Action onPressed,
                                 Action onReleased = {});
    // Withdraws every registration from the system, keeping the definitions.
    void pauseAll();
    // Registers again every definition that is not registered now.
    void resumeAll();

private:
    struct Handlers {
        Action press;
        Action release;
    };

    std::uint32_t registerHotKeyWithID(std::uint32_t id, const HotKeyDefinition& definition);
    // The platform's press or release of a registered combination; false when no
    // handler is stored for the id, so the event goes on to others.
    bool handleHotKeyEvent(std::uint32_t id, bool pressed);
    void runOnOwnThread(const std::function<void()>& work);
    void pauseAllHere();
    void resumeAllHere();

    GlobalHotKeys* hotKeys_;
    std::set<std::uint32_t> hotKeyRefs_;                  // registered with the system now
    std::map<std::uint32_t, Handlers> hotKeyHandlers_;    // of the current registrations
    std::map<std::uint32_t, HotKeyDefinition> hotKeyDefinitions_;  // every one, kept while paused
    std::uint32_t nextHotKeyID_ = 1;
};
