#pragma once
#include "platform/InputSynthesizer.h"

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

    QStringList log() const;
    void clearLog();
    // What a text field would hold after these events, starting from `initial`.
    QString fieldText(const QString& initial = {}) const;

private:
    mutable std::mutex mutex_;
    QStringList log_;
    QList<std::uint16_t> posted_;
    QList<std::uint16_t> held_;
};
