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
//
// A spare that was pressed is given a new character only once the focused client
// has certainly translated those presses. The server cannot tell when another
// client has read its events, so the client is asked: a _NET_WM_PING sent after
// the keys comes back only once the client's event loop got past them, and those
// loops translate each key with the keymap of the moment. One answer frees every
// spare pressed before it. A client that does not answer pings gets the time gap.
// Blocks the calling thread while it waits; typing runs on a worker.
// Thread-safe; calls from one thread arrive in order.
class XTestInputSynthesizer final : public InputSynthesizer {
public:
    // Without an answer to the ping, a spare is given a new character only this long
    // after its last press.
    static constexpr std::int64_t kSpareReuseMs = 1000;
    // How long a client that answers pings is waited for before the time gap decides.
    static constexpr std::int64_t kPingTimeoutMs = 5000;

    explicit XTestInputSynthesizer(SyntheticKeyMarks& marks);
    ~XTestInputSynthesizer() override;
    XTestInputSynthesizer(const XTestInputSynthesizer&) = delete;
    XTestInputSynthesizer& operator=(const XTestInputSynthesizer&) = delete;

    void postKey(std::uint16_t virtualKey, bool keyDown) override;
    QList<std::uint16_t> modifiersDown() override;
    void typeText(const QString& text) override;
    bool movePointer(int x, int y) override;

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
    std::uint32_t pingTarget();
    bool confirmTargetRead();
    bool awaitPong(std::uint32_t target, std::uint32_t token);

    SyntheticKeyMarks& marks_;
    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    std::uint8_t keysymsPerKeycode_ = 0;
    std::vector<Spare> spares_;
    std::uint64_t useCounter_ = 0;
    std::uint64_t confirmedOrder_ = 0;  // presses up to this one are read by the target
    std::uint32_t root_ = 0;
    std::uint32_t protocolsAtom_ = 0;
    std::uint32_t pingAtom_ = 0;
    std::uint32_t pingToken_ = 0;
    std::uint32_t unanswered_ = 0;  // the window that let the last ping time out
};
