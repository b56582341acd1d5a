#include "platform/linux/QtScreenCapture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

std::optional<QImage> QtScreenCapture::captureMainDisplay() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    // The whole screen (window 0 is the root), in device pixels.
    const QImage image = screen->grabWindow(0).toImage();
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QRect> QtScreenCapture::mainScreenFrame() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->geometry();
}
