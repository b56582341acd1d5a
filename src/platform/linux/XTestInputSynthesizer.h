#pragma once
#include "platform/InputSynthesizer.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class SyntheticKeyMarks;
struct xcb_connection_t;

// Synthetic keys through XTest on a connection of its own. Every event is noted in
// SyntheticKeyMarks before it is sent, so the program's key source knows it.
// Text is typed as Unicode: each character is mapped onto a spare keycode (one the
// keymap leaves empty) and pressed there, so the layout does not matter. Mappings
// stay in place for reuse, because the receiving client reads the keymap only when
// it gets to the events; they are emptied again when the object goes.
// Thread-safe; calls from one thread arrive in order.
class XTestInputSynthesizer final : public InputSynthesizer {
public:
    // A spare keycode is given a new character only this long after its last press,
    // so that the receiving client has read the old one with the old mapping.
    static constexpr std::int64_t kSpareReuseMs = 250;

    explicit XTestInputSynthesizer(SyntheticKeyMarks& marks);
    ~XTestInputSynthesizer() override;
    XTestInputSynthesizer(const XTestInputSynthesizer&) = delete;
    XTestInputSynthesizer& operator=(const XTestInputSynthesizer&) = delete;

    void postKey(std::uint16_t virtualKey, bool keyDown) override;
    QList<std::uint16_t> modifiersDown() override;
    void typeText(const QString& text) override;

    // The keysym that types a code point: Latin-1 as itself, others in the Unicode
    // keysym range; 0 for control characters and what is no character.
    static std::uint32_t keysymFor(char32_t codePoint);

private:
    struct Spare {
        std::uint8_t keycode;
        std::uint32_t keysym = 0;  // 0: empty
        std::int64_t lastUseMs = 0;
        std::uint64_t lastUseOrder = 0;
    };

    // All with mutex_ held.
    bool ensureConnection();
    void disconnect();
    void discardEvents();
    void refreshSpares();
    std::optional<std::uint8_t> keycodeFor(std::uint32_t keysym);
    void mapKeycode(std::uint8_t keycode, std::uint32_t keysym);
    void sendKey(std::uint8_t keycode, bool down);
    void tap(std::uint8_t keycode);

    SyntheticKeyMarks& marks_;
    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    std::uint8_t keysymsPerKeycode_ = 0;
    std::vector<Spare> spares_;
    std::uint64_t useCounter_ = 0;
};
