#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

// Colour from a hexadecimal text: "#RGB", "RRGGBB" or "AARRGGBB" (alpha first);
// any other length gives an almost invisible, almost black colour.
QColor colorFromHex(const QString& hex);

// The one set of fonts every view uses. Sizes are the design's point sizes drawn as the
// same number of pixels, so a 14 in one window is a 14 in every other, whatever the
// screen's dots per inch.
namespace Typography {
namespace FontWeight {
inline constexpr QFont::Weight regular = QFont::Normal;
inline constexpr QFont::Weight medium = QFont::Medium;
inline constexpr QFont::Weight semibold = QFont::DemiBold;
inline constexpr QFont::Weight bold = QFont::Bold;
}  // namespace FontWeight

// The interface font at `size` pixels (fractions round to the nearest pixel, at least 1).
QFont font(qreal size, QFont::Weight weight = FontWeight::regular);
// The same, in the system's fixed-width face.
QFont monospaced(qreal size, QFont::Weight weight = FontWeight::regular);
// True for a font these functions made: sized in pixels, on the scale below.
bool isTokenFont(const QFont& font);
// Every size views use, smallest first.
const QList<int>& sizeScale();

namespace Style {
const QFont& settingsLabel();  // 13, medium
const QFont& settingsValue();  // 14, regular
}  // namespace Style
}  // namespace Typography

// The one set of distances every window's layout shares.
namespace Spacing {
// From a settings page's edge to its title and to its content alike, so a pane's content
// never moves sideways when the user goes from one pane to the next.
inline constexpr int paneInset = 30;
}  // namespace Spacing

// The one set of colours. Text and surface colours follow the desktop's palette (light or
// dark); accents are fixed hues, with a text form that stays readable on the palette's
// window. Surfaces the design fixes whatever the palette stay as named colours.
namespace AppColors {
enum class Role {
    primaryText,    // the palette's window text
    secondaryText,  // window text blended toward the background, still at least 4.5:1
    disabledText,   // only for disabled controls
    window,         // the palette's window background
    field,          // the palette's base: fields, lists, cards
    separator,      // hairlines between groups
    blueText,       // accents as text on the window, at least 4.5:1
    greenText,
    orangeText,
    redText,
    purpleText,
};

QColor color(Role role, const QPalette& palette);
QColor color(Role role);  // under the application's palette

QColor primaryText();
QColor secondaryText();
QColor disabledText();
QColor window();
QColor field();
QColor separator();

// The accents, as fills (badges, buttons, toggles, symbols).
QColor blue();
QColor green();
QColor orange();
QColor red();
QColor purple();
QColor selectionGrey();
// White on an accent fill keeps 4.5:1 on this darker form of the fill.
QColor buttonFill(const QColor& accent);
QColor onAccent();  // the text on an accent fill

// The selection: the chosen segment of a segmented control and the selected row of a list.
// The fill is the blue accent made dark or light enough to stand 3:1 off the window, the
// fields and the sidebar's shade; the text on it reads 4.5:1 (white, or the window's colour
// on the light blue a dark palette needs).
QColor selectionFill(const QPalette& palette);
QColor selectionText(const QPalette& palette);
QColor selectionFill();  // under the application's palette
QColor selectionText();

// Accents as text on the palette's window.
QColor blueText();
QColor greenText();
QColor orangeText();
QColor redText();
QColor purpleText();
// The text form of one of the accents above (the grey reads as secondary text); any other
// colour made readable on the window the same way, without following palette changes.
QColor accentText(const QColor& accent);

// Surfaces the design fixes in both palettes.
namespace Surface {
QColor overlayCapsule();      // the dark recording and message capsule
QColor overlayText();         // text on it
QColor overlaySecondaryText();
QColor correctionCard();      // the correction panel's dark card
QColor correctionText();
QColor correctionSecondaryText();
QColor calloutBubble();       // the tray callouts' bubble
QColor calloutText();
}  // namespace Surface

// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrast(const QColor& a, const QColor& b);

// A text colour one of the functions above gave (under any palette since the start), as
// the same token under the application's palette now, keeping its alpha; any other colour
// (fills, fixed accents and surfaces) unchanged. Painting code that keeps a colour from
// construction passes it through this.
QColor current(const QColor& color);
// True when the colour is one of the tokens under the application's palette now
// (alpha aside), or one of the fixed accents and surfaces.
bool isToken(const QColor& color);

// Sets the widget's text colour (window text, text and button text) to the token; it
// follows palette changes where followPaletteChanges() runs.
void setTextColor(QWidget* widget, const QColor& color);

// From now on a change of the application's palette re-maps every token colour a widget's
// palette holds to the same token under the new palette, keeps placeholders readable
// (readablePlaceholders()) and disabled highlights in the disabled role (disabledHighlights()).
// Safe to call more than once.
void followPaletteChanges();
// The palette with a placeholder colour that reads on its fields (4.5:1 over the base):
// a desktop's dark palette may keep the light one's translucent black placeholder.
QPalette readablePlaceholders(const QPalette& palette);
// The palette with its disabled highlight (a disabled slider's groove, progress bar or
// selection) in the disabled role: a desktop's palette may give the disabled group the
// active accent, so that a disabled control looks live.
QPalette disabledHighlights(const QPalette& palette);
}  // namespace AppColors
