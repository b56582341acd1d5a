#pragma once
#include "overlay/OverlayWindows.h"
#include "platform/PcmBuffer.h"
#include "support/EventDrain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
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

inline PcmBufferRef sine(double frequency, float amplitude, int frames = 1024, double rate = 48000) {
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat{rate, 1, SampleFormat::float32}, frames);
    float* samples = buffer->floatChannelData(0);
    for (int i = 0; i < frames; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / rate));
    buffer->setFrameLength(frames);
    return buffer;
}

inline PcmBufferRef silence(int frames = 1024) { return sine(0, 0, frames); }

// Every word of `text` laid out, every line inside `area`.
inline bool fitsUnclipped(const OverlayWindows::FittedText& fitted, const QString& text, QSizeF area) {
    if (fitted.elided || fitted.lines.join(QLatin1Char(' ')) != text.simplified()) return false;
    const QFontMetricsF metrics(fitted.font);
    if (metrics.lineSpacing() * fitted.lines.size() > area.height()) return false;
    for (const QString& line : fitted.lines)
        if (metrics.horizontalAdvance(line) > area.width()) return false;
    return true;
}

// Pixels of `image` in `area` brighter than `minGray` (text and bars are white on a dark box).
inline int brightPixels(const QImage& image, const QRect& area, int minGray = 180) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) > minGray) ++count;
    return count;
}

// Renders the window at its real size, as it would look over a desktop, into
// build/<preset>/screens/<name>.png (tests run from build/<preset>/tests), and
// returns that picture.
inline QImage renderToScreens(QWidget* window, const QString& name) {
    const QImage overlay = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage shot(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&shot);
    QLinearGradient desktop(0, 0, shot.width(), shot.height());
    desktop.setColorAt(0, QColor(70, 96, 130));
    desktop.setColorAt(1, QColor(140, 160, 180));
    painter.fillRect(shot.rect(), desktop);
    painter.drawImage(0, 0, overlay);
    painter.end();
    QDir dir(QDir::current().absoluteFilePath(QStringLiteral("../screens")));
    dir.mkpath(QStringLiteral("."));
    shot.save(dir.absoluteFilePath(name + QStringLiteral(".png")));
    return shot;
}

}  // namespace overlay_test
