#pragma once
#include "platform/ScreenCapture.h"

// The primary screen through Qt: X11 images and screen frames are both top-left.
class QtScreenCapture final : public ScreenCapture {
public:
    std::optional<QImage> captureMainDisplay() override;
    std::optional<QRect> mainScreenFrame() override;
    static bool isAvailable();
};
