#include "statusbar/MenuBarVisualizer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The glyph is laid out on a 22-point grid and scaled to the requested size.
constexpr qreal kGrid = 22.0;
const QPointF kBadgeCentre(17.0, 5.0);

void drawWave(QPainter& p, const QColor& ink) {
    // One period across the icon: rises on the left, falls on the right, which
    // leaves the top-right corner free for the state badge.
    QPainterPath path;
    constexpr qreal left = 2.0, right = 20.0, mid = 11.0, amplitude = 4.5;
    for (int i = 0; i <= 48; ++i) {
        const qreal t = i / 48.0;
        const QPointF point(left + t * (right - left), mid - amplitude * std::sin(2 * std::numbers::pi * t));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Clears a margin around a mark so it stays legible where it meets the wave.
void clearAround(QPainter& p, const QPainterPath& shape, qreal margin) {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, margin * 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::black);
    p.drawPath(shape);
    p.restore();
}

void drawDot(QPainter& p, const QColor& ink) {
    QPainterPath dot;
    dot.addEllipse(kBadgeCentre, 4.0, 4.0);
    clearAround(p, dot, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(dot);
}

void drawRing(QPainter& p, const QColor& ink) {
    QPainterPath disc;
    disc.addEllipse(kBadgeCentre, 4.3, 4.3);
    clearAround(p, disc, 1.2);
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(kBadgeCentre, 3.5, 3.5);
}

void drawThreeDots(QPainter& p, const QColor& ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (const qreal x : {5.0, 11.0, 17.0}) p.drawEllipse(QPointF(x, 11.0), 2.2, 2.2);
}

void drawSlash(QPainter& p, const QColor& ink) {
    // Rising, so it crosses the wave once, nearly square, and leaves it readable.
    QPainterPath slash;
    slash.moveTo(3.0, 18.0);
    slash.lineTo(18.0, 3.0);
    clearAround(p, slash, 2.0);
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(slash);
}

}  // namespace

QImage MenuBarVisualizer::generateIcon(const StatusBarState& state, float audioLevel, bool isSpeechDetected,
                                       bool isOffline, int size, const QString& iconStyle,
                                       qreal devicePixelRatio) const {
    // The tray shows no live level, and every style draws the sine wave for now.
    Q_UNUSED(audioLevel);
    Q_UNUSED(isSpeechDetected);
    Q_UNUSED(iconStyle);

    qreal dpr = devicePixelRatio;
    if (dpr <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        dpr = screen ? screen->devicePixelRatio() : 1.0;
    }
    const int points = std::max(1, size);
    const int pixels = static_cast<int>(std::ceil(points * dpr));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);

    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(points / kGrid, points / kGrid);

    using Kind = StatusBarState::Kind;
    switch (state.kind()) {
    case Kind::idle:
    case Kind::offline:
        drawWave(p, ink);
        break;
    case Kind::recording:
    case Kind::offlineRecording:
        drawWave(p, ink);
        drawDot(p, ink);
        break;
    case Kind::transcribing:
        drawThreeDots(p, ink);
        break;
    case Kind::waitingForLongPress:
    case Kind::handsFree:
    case Kind::intentHandsFree:
        drawWave(p, ink);
        drawRing(p, ink);
        break;
    }
    // Offline shows on the plain wave; an activity mark says more while it lasts.
    const bool plainWave = state.kind() == Kind::idle || state.kind() == Kind::offline;
    if (plainWave && (isOffline || state.kind() == Kind::offline)) drawSlash(p, ink);
    return image;
}
