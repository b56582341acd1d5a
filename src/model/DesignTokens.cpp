#include "model/DesignTokens.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

QColor colorFromHex(const QString& hex) {
    // Trim everything that is not a letter or a digit from both ends.
    qsizetype begin = 0;
    qsizetype end = hex.size();
    while (begin < end && !hex.at(begin).isLetterOrNumber()) ++begin;
    while (end > begin && !hex.at(end - 1).isLetterOrNumber()) --end;
    const QString trimmed = hex.mid(begin, end - begin);

    // Scan hexadecimal digits up to the first other character; a "0x" in front is
    // part of the number's notation, not of its digits (the length still counts it).
    quint64 v = 0;
    qsizetype at = 0;
    if (trimmed.size() > 2 && trimmed.at(0) == QLatin1Char('0') &&
        (trimmed.at(1) == QLatin1Char('x') || trimmed.at(1) == QLatin1Char('X')))
        at = 2;
    for (; at < trimmed.size(); ++at) {
        const QChar c = trimmed.at(at);
        const int digit = c.unicode() > 127 ? -1 : int(QStringLiteral("0123456789abcdef").indexOf(c.toLower()));
        if (digit < 0) break;
        v = (v << 4) | quint64(digit);
    }

    int a = 255, r = 0, g = 0, b = 0;
    switch (trimmed.size()) {
    case 3:
        r = int(v >> 8) * 17;
        g = int((v >> 4) & 0xF) * 17;
        b = int(v & 0xF) * 17;
        break;
    case 6:
        r = int(v >> 16);
        g = int((v >> 8) & 0xFF);
        b = int(v & 0xFF);
        break;
    case 8:
        a = int(v >> 24);
        r = int((v >> 16) & 0xFF);
        g = int((v >> 8) & 0xFF);
        b = int(v & 0xFF);
        break;
    default:
        a = 1;
        r = 1;
        g = 1;
        b = 0;
        break;
    }
    return QColor::fromRgbF(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f);
}

namespace Typography {
const QList<int>& sizeScale() {
    static const QList<int> scale{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 28, 32};
    return scale;
}

QFont font(qreal size, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(weight);
    return f;
}

QFont monospaced(qreal size, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(weight);
    return f;
}

bool isTokenFont(const QFont& f) { return f.pixelSize() > 0 && sizeScale().contains(f.pixelSize()); }

namespace Style {
const QFont& settingsLabel() {
    static const QFont f = font(13, FontWeight::medium);
    return f;
}

const QFont& settingsValue() {
    static const QFont f = font(14, FontWeight::regular);
    return f;
}
}  // namespace Style
}  // namespace Typography

namespace AppColors {
namespace {
// Contrast the blends aim for: the 4.5:1 rule plus room for cards and sidebars tinted a
// little darker or lighter than the window, and for small text, whose antialiased strokes
// never reach the full colour.
constexpr double kTextTarget = 6.0;
// A placeholder is a hint, fainter than the text, but read as easily as small text.
constexpr double kPlaceholderTarget = 4.5;

QColor opaque(QColor c) {
    c.setAlpha(255);
    return c;
}

QColor mix(const QColor& from, const QColor& to, double t) {
    const auto m = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(m(from.red(), to.red()), m(from.green(), to.green()), m(from.blue(), to.blue()));
}

double worstContrast(const QColor& c, const QPalette& p) {
    return std::min(contrast(c, p.color(QPalette::Active, QPalette::Window)),
                    contrast(c, p.color(QPalette::Active, QPalette::Base)));
}

// The colour furthest from `from` toward `toward` (at most `most` of the way) that keeps
// the contrast target on the palette's window and base.
QColor readableBlend(const QColor& from, const QColor& toward, double most, const QPalette& p) {
    for (double t = most; t > 0.0; t -= 0.02) {
        const QColor c = mix(from, toward, t);
        if (worstContrast(c, p) >= kTextTarget) return c;
    }
    return opaque(from);
}

// The accent moved toward the window text until it reads as text on the window.
QColor readableAccent(const QColor& accent, const QPalette& p) {
    const QColor text = opaque(p.color(QPalette::Active, QPalette::WindowText));
    for (double t = 0.0; t <= 1.0; t += 0.04) {
        const QColor c = mix(accent, text, t);
        if (worstContrast(c, p) >= kTextTarget) return c;
    }
    return text;
}

// Which role each colour a token has had stands for, so a colour kept since an earlier
// palette can be re-made under the current one.
// Text and surface colours are kept apart: white is the light palette's base and also the
// text on accent fills, and only the former follows the palette.
bool isSurface(Role role) { return role == Role::window || role == Role::field || role == Role::separator; }

std::mutex registryMutex;
QHash<QRgb, Role>& registry(bool surfaces) {
    static QHash<QRgb, Role> texts, backgrounds;
    return surfaces ? backgrounds : texts;
}

QColor remembered(Role role, const QColor& c) {
    const std::lock_guard lock(registryMutex);
    registry(isSurface(role)).insert(c.rgb() & 0xFFFFFFu, role);
    return c;
}

QColor currentIn(bool surfaces, const QColor& c) {
    std::optional<Role> role;
    {
        const std::lock_guard lock(registryMutex);
        const auto found = registry(surfaces).constFind(c.rgb() & 0xFFFFFFu);
        if (found != registry(surfaces).constEnd()) role = *found;
    }
    if (!role) return c;
    QColor now = color(*role);
    now.setAlpha(c.alpha());
    return now;
}

constexpr QPalette::ColorRole kFollowedRoles[] = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                                   QPalette::PlaceholderText, QPalette::Window, QPalette::Base};
}  // namespace

double contrast(const QColor& a, const QColor& b) {
    const auto channel = [](float v) {
        return v <= 0.04045f ? double(v) / 12.92 : std::pow((double(v) + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](const QColor& c) {
        const QColor rgb = c.toRgb();
        return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor color(Role role, const QPalette& p) {
    const QColor text = opaque(p.color(QPalette::Active, QPalette::WindowText));
    const QColor window = opaque(p.color(QPalette::Active, QPalette::Window));
    switch (role) {
    case Role::primaryText: return remembered(role, text);
    case Role::secondaryText: return remembered(role, readableBlend(text, window, 0.6, p));
    case Role::disabledText: return remembered(role, opaque(p.color(QPalette::Disabled, QPalette::WindowText)));
    case Role::window: return remembered(role, window);
    case Role::field: return remembered(role, opaque(p.color(QPalette::Active, QPalette::Base)));
    case Role::separator: return remembered(role, mix(window, text, 0.18));
    case Role::blueText: return remembered(role, readableAccent(blue(), p));
    case Role::greenText: return remembered(role, readableAccent(green(), p));
    case Role::orangeText: return remembered(role, readableAccent(orange(), p));
    case Role::redText: return remembered(role, readableAccent(red(), p));
    case Role::purpleText: return remembered(role, readableAccent(purple(), p));
    }
    return text;
}

QColor color(Role role) { return color(role, QGuiApplication::palette()); }

QColor primaryText() { return color(Role::primaryText); }
QColor secondaryText() { return color(Role::secondaryText); }
QColor disabledText() { return color(Role::disabledText); }
QColor window() { return color(Role::window); }
QColor field() { return color(Role::field); }
QColor separator() { return color(Role::separator); }
QColor blueText() { return color(Role::blueText); }
QColor greenText() { return color(Role::greenText); }
QColor orangeText() { return color(Role::orangeText); }
QColor redText() { return color(Role::redText); }
QColor purpleText() { return color(Role::purpleText); }

QColor accentText(const QColor& accent) {
    const QRgb rgb = accent.rgb();
    if (rgb == blue().rgb()) return blueText();
    if (rgb == green().rgb()) return greenText();
    if (rgb == orange().rgb()) return orangeText();
    if (rgb == red().rgb()) return redText();
    if (rgb == purple().rgb()) return purpleText();
    if (rgb == selectionGrey().rgb()) return secondaryText();
    return readableAccent(accent, QGuiApplication::palette());
}

QColor blue() { return QColor(0, 122, 255); }
QColor green() { return QColor(52, 199, 89); }
QColor orange() { return QColor(255, 149, 0); }
QColor red() { return QColor(255, 59, 48); }
QColor purple() { return QColor(175, 82, 222); }
QColor selectionGrey() { return QColor(142, 142, 147); }
QColor onAccent() { return QColor(Qt::white); }

QColor buttonFill(const QColor& accent) {
    for (double t = 0.0; t <= 1.0; t += 0.04) {
        const QColor c = mix(accent, QColor(Qt::black), t);
        if (contrast(c, onAccent()) >= 4.5) return c;
    }
    return QColor(Qt::black);
}

namespace {
struct Selection {
    QColor fill;
    QColor text;
};

// The neighbours a selection sits among: the window, the fields and unselected segments
// (the base), and a sidebar shaded a little toward the text; with a margin over the rules
// (3:1 for the shape, 4.5:1 for the text).
Selection selectionFor(const QPalette& p) {
    const QColor window = opaque(p.color(QPalette::Active, QPalette::Window));
    const QColor base = opaque(p.color(QPalette::Active, QPalette::Base));
    const QColor text = opaque(p.color(QPalette::Active, QPalette::WindowText));
    const QColor neighbours[] = {window, base, mix(window, text, 0.08)};
    const auto standsOff = [&](const QColor& fill) {
        for (const QColor& n : neighbours)
            if (contrast(fill, n) < 3.2) return false;
        return true;
    };
    // White on a darker blue first; where that cannot stand off a dark window, a lighter
    // blue with the window's own dark colour as the text.
    for (double t = 0.0; t <= 1.0; t += 0.02) {
        const QColor fill = mix(blue(), QColor(Qt::black), t);
        if (contrast(fill, onAccent()) >= 4.7 && standsOff(fill)) return {fill, onAccent()};
    }
    for (double t = 0.0; t <= 1.0; t += 0.02) {
        const QColor fill = mix(blue(), QColor(Qt::white), t);
        if (contrast(fill, window) >= 4.7 && standsOff(fill)) return {fill, window};
    }
    // A palette of middling greys: the text colour itself, on the window colour.
    return {text, window};
}
}  // namespace

QColor selectionFill(const QPalette& palette) { return selectionFor(palette).fill; }
QColor selectionText(const QPalette& palette) { return selectionFor(palette).text; }
QColor selectionFill() { return selectionFill(QGuiApplication::palette()); }
QColor selectionText() { return selectionText(QGuiApplication::palette()); }

namespace Surface {
QColor overlayCapsule() { return QColor::fromRgbF(0, 0, 0, 0.73F); }
QColor overlayText() { return QColor::fromRgbF(1, 1, 1, 0.9F); }
QColor overlaySecondaryText() { return QColor::fromRgbF(1, 1, 1, 0.7F); }
QColor correctionCard() { return QColor(30, 30, 32, 238); }
QColor correctionText() { return QColor(255, 255, 255, 235); }
QColor correctionSecondaryText() { return QColor(255, 255, 255, 140); }
QColor calloutBubble() { return QColor(30, 30, 32, 242); }
QColor calloutText() { return QColor(255, 255, 255); }
}  // namespace Surface

QColor current(const QColor& c) { return currentIn(false, c); }

bool isToken(const QColor& c) {
    const QRgb rgb = c.rgb() & 0xFFFFFFu;
    for (Role role : {Role::primaryText, Role::secondaryText, Role::disabledText, Role::window, Role::field,
                      Role::separator, Role::blueText, Role::greenText, Role::orangeText, Role::redText,
                      Role::purpleText})
        if ((color(role).rgb() & 0xFFFFFFu) == rgb) return true;
    for (const QColor& fixed : {blue(), green(), orange(), red(), purple(), selectionGrey(), onAccent(), buttonFill(blue()),
                                selectionFill(), selectionText(),
                                buttonFill(green()), buttonFill(red()), buttonFill(orange()),
                                Surface::overlayText(), Surface::overlaySecondaryText(), Surface::correctionText(),
                                Surface::correctionSecondaryText(), Surface::calloutText()})
        if ((fixed.rgb() & 0xFFFFFFu) == rgb) return true;
    return false;
}

void setTextColor(QWidget* widget, const QColor& c) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    palette.setColor(QPalette::ButtonText, c);
    widget->setPalette(palette);
}

QPalette readablePlaceholders(const QPalette& palette) {
    QPalette p = palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor base = opaque(p.color(group, QPalette::Base));
        const QColor placeholder = p.color(group, QPalette::PlaceholderText);
        // As a field shows it: the placeholder over the field's base.
        const QColor shown = mix(base, opaque(placeholder), placeholder.alphaF());
        if (contrast(shown, base) >= kPlaceholderTarget) continue;
        const QColor text = opaque(p.color(group, QPalette::Text));
        QColor readable = text;
        for (double t = 0.4; t <= 1.0; t += 0.02) {
            readable = mix(base, text, t);
            if (contrast(readable, base) >= kPlaceholderTarget) break;
        }
        p.setColor(group, QPalette::PlaceholderText, readable);
    }
    return p;
}

namespace {
void keepPlaceholdersReadable() {
    const QPalette now = QGuiApplication::palette();
    const QPalette readable = readablePlaceholders(now);
    // Setting it changes the palette again; the second pass finds nothing to do.
    if (readable.color(QPalette::Active, QPalette::PlaceholderText) !=
            now.color(QPalette::Active, QPalette::PlaceholderText) ||
        readable.color(QPalette::Inactive, QPalette::PlaceholderText) !=
            now.color(QPalette::Inactive, QPalette::PlaceholderText))
        QGuiApplication::setPalette(readable);
}

class PaletteFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
            keepPlaceholdersReadable();
            remapAll();
        }
        return false;
    }

private:
    static void remapAll() {
        for (QWidget* widget : QApplication::allWidgets()) {
            // Widgets without a palette of their own are re-resolved by Qt.
            if (!widget->testAttribute(Qt::WA_SetPalette)) continue;
            QPalette palette = widget->palette();
            bool changed = false;
            for (QPalette::ColorRole role : kFollowedRoles) {
                for (int g = 0; g < QPalette::NColorGroups; ++g) {
                    const auto group = QPalette::ColorGroup(g);
                    const QColor was = palette.color(group, role);
                    const bool surface = role == QPalette::Window || role == QPalette::Base;
                    const QColor now = currentIn(surface, was);
                    if (now == was) continue;
                    palette.setColor(group, role, now);
                    changed = true;
                }
            }
            if (changed) widget->setPalette(palette);
        }
    }
};
}  // namespace

void followPaletteChanges() {
    static QPointer<PaletteFollower> follower;
    if (follower || !qApp) return;
    follower = new PaletteFollower(qApp);
    qApp->installEventFilter(follower);
    keepPlaceholdersReadable();
}
}  // namespace AppColors
