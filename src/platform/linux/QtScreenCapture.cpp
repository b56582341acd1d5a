#include "platform/linux/QtScreenCapture.h"

#include "platform/Log.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

bool QtScreenCapture::isAvailable() {
    // A Wayland compositor hands out no pictures of other clients' windows.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && QGuiApplication::primaryScreen();
}

std::optional<QImage> QtScreenCapture::captureMainDisplay() {
    if (!isAvailable()) {
        Log::line(QStringLiteral("❌ ScreenCapture: Capturing the screen is not available on this display"));
        return std::nullopt;
    }
    // The whole screen (window 0 is the root), in device pixels.
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (image.isNull()) {
        Log::line(QStringLiteral("❌ ScreenCapture: Capturing the screen is not available (no picture)"));
        return std::nullopt;
    }
    return image;
}

std::optional<QRect> QtScreenCapture::mainScreenFrame() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->geometry();
}
