#pragma once
#include "overlay/OverlayWindows.h"
#include "platform/PcmBuffer.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <numbers>

namespace overlay_test {

// Runs what was queued for the main thread (the overlays' "main queue" calls).
inline void drainMainQueue() {
    if (!testing_support::drainPostedEvents()) QTest::qFail("posted work never settled", __FILE__, __LINE__);
}

// A sine of `amplitude` (its RMS is amplitude / √2) on `channels` channels; channel 1
// and up carry `otherChannels` instead.
inline PcmBufferRef sine(double frequency, float amplitude, int frames = 1024, double rate = 48000, int channels = 1,
                         float otherChannels = 0) {
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat{rate, channels, SampleFormat::float32}, frames);
    float* samples = buffer->floatChannelData(0);
    for (int i = 0; i < frames; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / rate));
    for (int c = 1; c < channels; ++c)
        for (int i = 0; i < frames; ++i) buffer->floatChannelData(c)[i] = otherChannels;
    buffer->setFrameLength(frames);
    return buffer;
}

// A sine exactly on bin `bin` of a 1024-point transform.
inline PcmBufferRef binSine(int bin, float amplitude, int frames = 1024) {
    return sine(bin * 48000.0 / 1024, amplitude, frames);
}

// Every sample `value`: its RMS is |value|.
inline PcmBufferRef constant(float value, int frames = 1024) {
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat{48000, 1, SampleFormat::float32}, frames);
    for (int i = 0; i < frames; ++i) buffer->floatChannelData(0)[i] = value;
    buffer->setFrameLength(frames);
    return buffer;
}

inline PcmBufferRef silence(int frames = 1024) { return constant(0, frames); }

// Every word of `text` laid out, every line inside `area`.
inline bool fitsUnclipped(const OverlayWindows::FittedText& fitted, const QString& text, QSizeF area) {
    if (fitted.elided || fitted.lines.join(QLatin1Char(' ')) != text.simplified()) return false;
    const QFontMetricsF metrics(fitted.font);
    if (metrics.height() * fitted.lines.size() > area.height() + 0.5) return false;
    for (const QString& line : fitted.lines)
        if (metrics.horizontalAdvance(line) > area.width()) return false;
    return true;
}

// Pixels of `image` in `area` brighter than `minGray` (text and bars are white on a dark box).
inline int brightPixels(const QImage& image, const QRect& area, int minGray = 180) {
    int count = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qGray(image.pixel(x, y)) > minGray) ++count;
    return count;
}

// Pixels in `area` whose colour is near `colour` (per channel within `tolerance`).
inline int pixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40) {
    int count = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

// Renders the window at its real size over a desktop-like background and writes it to
// build/<preset>/screens/overlay/<name>.png; returns that picture.
inline QImage shoot(QWidget* window, const QString& name) {
    const QImage overlay = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage shot(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(overlay.devicePixelRatio());
    QPainter painter(&shot);
    QLinearGradient desktop(0, 0, shot.width(), shot.height());
    desktop.setColorAt(0, QColor(70, 96, 130));
    desktop.setColorAt(1, QColor(140, 160, 180));
    painter.fillRect(QRectF(0, 0, shot.width(), shot.height()), desktop);
    painter.drawImage(0, 0, overlay);
    painter.end();
    if (!screen_shot::saveImage(shot, QStringLiteral("overlay"), name))
        QTest::qFail("picture not written", __FILE__, __LINE__);
    return shot;
}

}  // namespace overlay_test
