/*
 * Gives overlay widgets their window flags and masks, and fits status text into a box. The bypass
 * flag set here is itself the record of which kind of window a widget is: the switch and the show
 * hook both read it back from the widget, so no separate state is kept. The text part tries font
 * sizes from large to small, wrapping and measuring at each, and elides only when the smallest
 * size fails too.
 */
#include "overlay/OverlayWindows.h"

#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>

namespace OverlayWindows {

ScreenGeometry* screen() { return Platform::shared().screenGeometry; }

namespace {
Qt::WindowFlags overlayFlags(bool aboveFullScreen) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                            Qt::NoDropShadowWindowHint;
    if (aboveFullScreen) flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}
}  // namespace

void makeOverlay(QWidget* window, bool aboveFullScreen) {
    window->setWindowFlags(overlayFlags(aboveFullScreen));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setFocusPolicy(Qt::NoFocus);
}

void setAboveFullScreen(QWidget* window, bool aboveFullScreen) {
    if (isAboveFullScreen(window) == aboveFullScreen) return;
    // Visibility and geometry are read first because setWindowFlags hides the widget; without
    // show() below, a switch during a recording would make the overlay vanish.
    const bool shown = window->isVisible();
    const QRect geometry = window->geometry();
    window->setWindowFlags(overlayFlags(aboveFullScreen));
    window->setGeometry(geometry);
    if (shown) window->show();
}

bool isAboveFullScreen(const QWidget* window) {
    return window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
}

void wasShown(QWidget* window) {
    // The window manager does not handle a bypassing window, so the task bar and pager step is for
    // managed ones only.
    if (isAboveFullScreen(window)) return;
    if (ScreenGeometry* geometry = screen()) geometry->keepOutOfTaskbarAndPager(window->winId());
}

bool showInFullscreenSetting() { return Defaults::shared().boolValue(kShowInFullscreenKey).value_or(true); }

void applyShape(QWidget* window, const QRegion& shape) {
    const ScreenGeometry* geometry = screen();
    if (geometry && geometry->isCompositing()) {
        // A mask left from a time without compositing would still cut the window, so it goes.
        if (!window->mask().isEmpty()) window->clearMask();
        return;
    }
    if (window->mask() != shape) window->setMask(shape);
}

QRegion roundedRegion(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

namespace {
QStringList wrap(const QStringList& words, const QFontMetricsF& metrics, qreal width) {
    QStringList lines;
    QString line;
    for (const QString& word : words) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // An empty line takes any word, even one wider than the box; fits() then turns the size
        // down for its width.
        if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width) {
            line = candidate;
        } else {
            lines.append(line);
            line = word;
        }
    }
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

bool fits(const QStringList& lines, const QFontMetricsF& metrics, QSizeF area, int maxLines) {
    if (lines.size() > maxLines || metrics.lineSpacing() * lines.size() > area.height()) return false;
    for (const QString& line : lines)
        if (metrics.horizontalAdvance(line) > area.width()) return false;
    return true;
}
}  // namespace

FittedText fitText(const QString& text, const QFont& font, QSizeF area, int maxLines, int minPixelSize) {
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QFont candidate = font;
    // pixelSize() is -1 for a font set in points; 12 is the start then.
    const int startSize = font.pixelSize() > 0 ? font.pixelSize() : 12;
    for (int size = startSize; size >= minPixelSize; --size) {
        candidate.setPixelSize(size);
        const QFontMetricsF metrics(candidate);
        const QStringList lines = wrap(words, metrics, area.width());
        if (fits(lines, metrics, area, maxLines)) return {candidate, lines, false};
    }
    // Nothing fits: the smallest size, lines that fit, the last one elided.
    candidate.setPixelSize(minPixelSize);
    const QFontMetricsF metrics(candidate);
    QStringList lines = wrap(words, metrics, area.width());
    int room = std::min(maxLines, static_cast<int>(area.height() / metrics.lineSpacing()));
    room = std::max(1, std::min(room, static_cast<int>(lines.size())));
    QStringList kept = lines.mid(0, room);
    QString last = lines.mid(room - 1).join(QLatin1Char(' '));
    kept[room - 1] = metrics.elidedText(last, Qt::ElideRight, area.width());
    // Earlier lines can also be too wide, when they hold a single long word.
    for (QString& line : kept) line = metrics.elidedText(line, Qt::ElideRight, area.width());
    return {candidate, kept, true};
}
}  // namespace OverlayWindows
