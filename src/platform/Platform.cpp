/*
 * Keeps one process-wide Platform by value: install() copies the caller's struct over it, and
 * shared() hands out a reference to that copy. The clock from installedClock() looks the copy up
 * at each call, so a later install() redirects it too.
 */
#include "platform/Platform.h"

#include "platform/Clock.h"

namespace {
Platform g_platform;
}

Platform& Platform::shared() { return g_platform; }

void Platform::install(const Platform& platform) { g_platform = platform; }

namespace {
class InstalledClock final : public Clock {
public:
    // The `clock` pointer starts out null, so install() must have supplied one before this runs.
    std::int64_t monotonicMs() const override { return Platform::shared().clock->monotonicMs(); }
    QDateTime now() const override { return Platform::shared().clock->now(); }
    TimerId singleShot(std::int64_t delayMs, QObject* context, std::function<void()> callback) override {
        return Platform::shared().clock->singleShot(delayMs, context, std::move(callback));
    }
    TimerId repeating(std::int64_t intervalMs, QObject* context, std::function<void()> callback) override {
        return Platform::shared().clock->repeating(intervalMs, context, std::move(callback));
    }
    void cancel(TimerId id) override { Platform::shared().clock->cancel(id); }
    bool isActive(TimerId id) const override { return Platform::shared().clock->isActive(id); }
};
}  // namespace

Clock& Platform::installedClock() {
    static InstalledClock clock;
    return clock;
}
