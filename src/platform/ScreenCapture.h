#pragma once
#include <QImage>
#include <QRect>
#include <optional>

// The primary screen's picture. Main thread.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // In device pixels; none when the screen cannot be read.
    virtual std::optional<QImage> captureMainDisplay() = 0;
    // The primary screen's frame in logical coordinates (top-left origin); none without a screen.
    virtual std::optional<QRect> mainScreenFrame() = 0;
};
