#pragma once
#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

// Contrast as a panel shows an icon, for the tray tests.
namespace panel_contrast {
// WCAG relative luminance of an opaque sRGB colour.
inline double luminance(QRgb c) {
    const auto lin = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}
inline double contrast(QRgb a, QRgb b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
// How much of a form's edge reads on a panel: `icon` is laid over the panel's colour, and an
// edge pixel of `form` (its ink at half its strongest alpha or more, beside a clear pixel at
// under a quarter; a gap narrower than a pixel has no edge at all) counts as traced when a
// pixel at 3:1 against the panel lies within one pixel of it.
inline double tracedEdge(const QImage& form, const QImage& icon, QColor panel) {
    QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(panel);
    // Pixel for pixel, whatever the ratio the icon is drawn for.
    QImage pixels = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    pixels.setDevicePixelRatio(1);
    QPainter(&shown).drawImage(0, 0, pixels);
    const int w = form.width(), h = form.height();
    int peak = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) peak = std::max(peak, qAlpha(form.pixel(x, y)));
    const auto ink = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && 2 * qAlpha(form.pixel(x, y)) >= peak;
    };
    const auto clear = [&](int x, int y) {
        return x < 0 || y < 0 || x >= w || y >= h || 4 * qAlpha(form.pixel(x, y)) < peak;
    };
    const auto readable = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && contrast(shown.pixel(x, y), panel.rgb()) >= 3.0;
    };
    int edges = 0, traced = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!ink(x, y) || !(clear(x - 1, y) || clear(x + 1, y) || clear(x, y - 1) || clear(x, y + 1))) continue;
            ++edges;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) near = readable(x + dx, y + dy);
            if (near) ++traced;
        }
    return edges ? double(traced) / edges : 0.0;
}
}  // namespace panel_contrast
