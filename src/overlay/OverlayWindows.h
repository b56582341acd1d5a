#pragma once
#include <QFont>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;
class ScreenGeometry;

// What the recording overlays share: windows that float above everything, are never
// activated or focused (the application being dictated into must stay the paste
// target) and let every click through to what lies below; and status text fitted
// into a fixed box.
namespace OverlayWindows {
inline const QString kShowInFullscreenKey = QStringLiteral("showWaveformInFullscreen");
inline const QString kFullscreenSettingChanged = QStringLiteral("WaveformFullscreenSettingChanged");
inline const QString kWaveformStyleKey = QStringLiteral("waveformStyle");

// The platform's main screen; none when the program has not installed one.
ScreenGeometry* screen();

// Frameless tool window, always on top, transparent for input, never activated.
// Above full-screen windows and on every desktop (the window manager is bypassed)
// when `aboveFullScreen`; otherwise a managed window of the current desktop.
void makeOverlay(QWidget* window, bool aboveFullScreen);
// Switches between the two; a shown window is shown again (the toolkit must make
// the native window anew).
void setAboveFullScreen(QWidget* window, bool aboveFullScreen);
bool isAboveFullScreen(const QWidget* window);
// Run when an overlay window has been shown: a managed one is kept out of the task
// bar and the pager.
void wasShown(QWidget* window);
// `showWaveformInFullscreen`: absent or not a boolean counts as true.
bool showInFullscreenSetting();

// Without a compositing manager a translucent window shows black where it paints
// nothing: the window is cut to `shape` then. With one the shape is not needed.
void applyShape(QWidget* window, const QRegion& shape);
// A rounded rectangle as a region (for applyShape).
QRegion roundedRegion(const QRectF& rect, qreal radius);

struct FittedText {
    QFont font;
    QStringList lines;  // wrapped at spaces; the words of the text, none lost unless `elided`
    bool elided = false;
};
// Word-wraps `text` into at most `maxLines` lines of `area`, shrinking the font
// from `font` down to `minPixelSize`; only text that fits nowhere is elided.
FittedText fitText(const QString& text, const QFont& font, QSizeF area, int maxLines, int minPixelSize);
}  // namespace OverlayWindows
