#pragma once
#include "platform/InputSynthesizer.h"

#include <QPoint>
#include <QStringList>
#include <mutex>

// Records what would have been typed: "key 51 down", "key 51 up", "type <text>".
// Thread-safe; the program types from a worker.
class FakeInputSynthesizer final : public InputSynthesizer {
public:
    void postKey(std::uint16_t virtualKey, bool keyDown) override;
    void typeText(const QString& text) override;
    // The modifiers posted down and not yet up, plus those the test holds.
    QList<std::uint16_t> modifiersDown() override;
    void holdModifier(std::uint16_t key, bool held);
    // Pointer moves go to their own list, in device pixels.
    bool movePointer(int x, int y) override {
        std::lock_guard lock(mutex_);
        moves_ << QPoint(x, y);
        return true;
    }
    QList<QPoint> moves() const {
        std::lock_guard lock(mutex_);
        return moves_;
    }

    QStringList log() const;
    void clearLog();
    // What a text field would hold after these events, starting from `initial`.
    QString fieldText(const QString& initial = {}) const;

private:
    mutable std::mutex mutex_;
    QStringList log_;
    QList<std::uint16_t> posted_;
    QList<std::uint16_t> held_;
    QList<QPoint> moves_;
};
