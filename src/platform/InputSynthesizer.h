#pragma once
#include <QList>
#include <QString>
#include <cstdint>

// Synthetic keyboard and pointer input into the application in front. Every event carries
// the program's own mark, so the program's key monitor lets it pass.
// May be called from a worker thread; calls from one thread arrive in order.
class InputSynthesizer {
public:
    // Key codes as the program names keys (51 is Delete, the key left of the caret).
    static constexpr std::uint16_t kDeleteKey = 51;

    virtual ~InputSynthesizer() = default;
    virtual void postKey(std::uint16_t virtualKey, bool keyDown) = 0;
    // The modifier keys held down now (the program's codes: 54-63), physical or synthetic.
    virtual QList<std::uint16_t> modifiersDown() = 0;
    // Types the text as Unicode key events, whatever the keyboard layout.
    virtual void typeText(const QString& text) = 0;
    // Moves the pointer to a point of the whole desktop in device pixels (top-left
    // origin); false when no motion could be sent.
    virtual bool movePointer(int x, int y) = 0;
};
