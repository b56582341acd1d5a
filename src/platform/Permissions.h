#pragma once
#include <QString>

// What the desktop lets the program do, as far as it can tell: no question is
// ever put to the user. Every probe blocks (it may ask the sound server or the
// display), so callers run them off the main thread; they may run concurrently.
class Permissions {
public:
    virtual ~Permissions() = default;
    virtual bool microphoneAvailable() = 0;                             // sound server answers and has a default source
    virtual bool speechRecognitionAvailable(const QString& locale) = 0; // an on-device model exists for e.g. "en-US"
    virtual bool accessibilityAvailable() = 0;                          // X11 display with XInput2 (2.x) and XTest
};
