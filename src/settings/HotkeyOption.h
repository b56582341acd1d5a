#pragma once
#include "model/KeyUsed.h"

#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

// The closed set of keys a processing mode can be bound to. The raw value is
// what the mode-key settings store.
class HotkeyOption {
public:
    // In the order every list of options shows them.
    enum class Kind {
        none,
        function,
        leftControl,
        leftOption,
        leftCommand,
        rightCommand,
        rightOption,
        rightShift,
    };

    constexpr HotkeyOption(Kind kind = Kind::none) : kind_(kind) {}  // NOLINT: enum-like value

    Kind kind() const { return kind_; }
    QString rawValue() const;
    // The label of pickers and log lines: "Right Command (⌘)".
    QString displayName() const;
    // The key-cap text: "⌘" (left and right share it), "—" for none.
    QString keySymbol() const;
    // The physical key the keyboard monitor listens for; none gives nothing.
    std::optional<KeyUsed> keyUsed() const;

    static const std::array<HotkeyOption, 8>& allCases();
    // The case whose raw value equals `raw` exactly (case-sensitive, whole string).
    static std::optional<HotkeyOption> fromRawValue(const QString& raw);

    friend bool operator==(HotkeyOption a, HotkeyOption b) { return a.kind_ == b.kind_; }
    friend bool operator!=(HotkeyOption a, HotkeyOption b) { return a.kind_ != b.kind_; }

private:
    Kind kind_;
};

inline size_t qHash(HotkeyOption option, size_t seed = 0) { return qHash(static_cast<int>(option.kind()), seed); }
