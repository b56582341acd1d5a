/*
 * Draws the status icon as a QImage from the dictation state, the audio level and the clock.
 * generateIcon picks a target colour and an animation frame, eases towards that colour from the
 * one of its previous call, and hands both to the painter of the chosen style. panelIcon reworks
 * the result so it stays readable on a light or a dark panel, and adds a coloured dot for the busy
 * states. The bubble and smiley images are kept in iconCache_. The eased colour and lastTarget_
 * also live between calls, so the order and number of calls influence what is drawn.
 */
#include "statusbar/MenuBarVisualizer.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {
using Kind = StatusBarState::Kind;

// A ratio of zero or less means the caller has none: the primary screen's is used, or 1 when there
// is no screen. A positive ratio passes through unchanged, so panelIcon can resolve it once and
// hand it on to generateIcon.
qreal effectiveRatio(qreal dpr) {
    if (dpr > 0) return dpr;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// The size is in points, the buffer in pixels, rounded up so that a fractional ratio cuts nothing
// off: 22 by 22 at 1.25 gives 27.5, hence 28 by 28 pixels. An empty size still yields a valid
// image of at least one pixel.
QImage canvas(QSize size, qreal dpr) {
    const int w = std::max(1, size.width()), h = std::max(1, size.height());
    QImage image(static_cast<int>(std::ceil(w * dpr)), static_cast<int>(std::ceil(h * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, a QPainter on this image takes coordinates in points. A new QImage holds
    // undefined pixels, so the transparent fill is needed before anything is painted.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// A painter in points with the origin at the bottom-left and y upward.
void flipUp(QPainter& p, qreal height) {
    p.setRenderHint(QPainter::Antialiasing);
    // The translation has to come before the flip: y then lands at height - y, so with a height of
    // 22 a point at y = 20 is drawn 2 points below the top edge.
    p.translate(0, height);
    p.scale(1, -1);
}

QPen roundPen(const QColor& color, qreal width) { return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Linear mix per channel, alpha included: fraction 0 gives `from`, 1 gives `to`. Both are brought
// to RGB first so that the channels are comparable; if either is invalid the target is taken at
// once.
QColor blended(const QColor& from, const QColor& to, double fraction) {
    const QColor a = from.toRgb(), b = to.toRgb();
    if (!a.isValid() || !b.isValid()) return to;
    auto mix = [fraction](float x, float y) { return static_cast<float>(x + (y - x) * fraction); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// Two decimals per channel: colours that differ by less than the rounding share a cache entry, so
// the last tiny steps of an easing colour do not each create a new image.
QString colorKey(const QColor& color) {
    const QColor c = color.toRgb().isValid() ? color.toRgb() : color;
    return QString::asprintf("%.2f_%.2f_%.2f_%.2f", c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

QString sizeKey(QSize size, qreal dpr) {
    // The ratio is part of the key: an image for one screen is no image for another.
    return QString::asprintf("%.1fx%.1f@%.2f", double(size.width()), double(size.height()), double(dpr));
}

struct Segment {
    QPointF end, c1, c2;
};
// The bubble outline in its 18 by 18 box, origin top-left, y downward.
const QPointF kBubbleStart(7.70813351, 0.000945073439);
// Each cubic starts where the one before it ended, so the order of the rows matters. The last row
// ends on kBubbleStart, which closes the shape without an extra line. The array size must match
// the rows: missing ones would be zero and pull the outline to the corner.
const std::array<Segment, 22> kBubble{{
    {{7.83463245, 0.000849547718}, {7.75030616, 0.000925968295}, {7.79245979, 0.000887758006}},
    {{8.28248854, 0.000601180844}, {7.98391147, 0.000658496277}, {8.13320952, 0.0005820757}},
    {{8.64451491, 0.000199972817}, {8.403164, 0.000601180844}, {8.52383946, 0.000467444835}},
    {{10.8994579, 0.0423459208}, {9.39707606, -0.00142396444}, {10.1475438, 0.00633272409}},
    {{12.8156304, 0.167732982}, {11.5, 0.08}, {12.2, 0.12}},
    {{15.7333273, 1.34149572}, {14.0, 0.35}, {15.0, 0.8}},
    {{16.9494832, 5.37249009}, {16.8, 2.4}, {16.9, 3.9}},
    {{16.7990623, 9.30715632}, {17.0, 6.8}, {16.95, 8.0}},
    {{13.607814, 12.592305}, {16.5, 11.0}, {15.0, 12.2}},
    {{10.4694529, 12.7866998}, {12.5, 12.7}, {11.5, 12.78}},
    {{9.36243967, 12.9284027}, {10.0, 12.79}, {9.7, 12.85}},
    {{7.1122925, 15.1354098}, {8.8, 13.5}, {7.8, 14.3}},
    {{5.71827307, 16.4321715}, {6.5, 15.8}, {6.0, 16.2}},
    {{4.85594122, 16.1076133}, {5.4, 16.5}, {5.1, 16.3}},
    {{4.82857467, 12.7663719}, {4.8, 15.0}, {4.82, 13.8}},
    {{3.01467469, 12.6111426}, {4.2, 12.7}, {3.6, 12.65}},
    {{1.06044024, 11.3716964}, {2.0, 12.3}, {1.4, 11.8}},
    {{0.186194991, 9.30356455}, {0.5, 10.7}, {0.28, 10.0}},
    {{0.565634709, 2.25854264}, {0.0, 6.5}, {0.1, 4.0}},
    {{1.59330773, 1.03581342}, {0.8, 1.8}, {1.2, 1.4}},
    {{3.75688298, 0.204739647}, {2.3, 0.5}, {3.0, 0.3}},
    {{7.70813351, 0.000945073439}, {5.0, 0.05}, {6.4, 0.01}},
}};

QPainterPath bubblePath() {
    QPainterPath path(kBubbleStart);
    for (const Segment& s : kBubble) path.cubicTo(s.c1, s.c2, s.end);
    path.closeSubpath();
    return path;
}

// Expects a painter already turned by flipUp. The 18-unit box is fitted to the smaller side,
// shrunk to 80 % and centred: at 22 by 22, k is about 0.98 and the box 17.6 points wide, leaving
// 2.2 on each side.
void drawBubble(QPainter& p, QSizeF size, const QColor& fill, const QColor& stroke) {
    const qreal w = size.width(), h = size.height();
    const qreal k = std::min(w / 18.0, h / 18.0) * 0.8;
    p.save();
    p.translate((w - 18 * k) / 2, (h - 18 * k) / 2);
    p.scale(k, k);
    // The outline has y downward while the painter has it upward, so it is flipped back inside its
    // box; without this the bubble would stand on its head.
    p.translate(0, 18);
    p.scale(1, -1);
    p.setBrush(fill);
    p.setPen(QPen(stroke, 1.2));
    p.drawPath(bubblePath());
    p.restore();
}

// One entry per bar of the waveform style. The differing speeds and phases keep the bars from
// moving in step; kRest holds their still heights as a share of the full height.
constexpr std::array<double, 5> kFrequency{7.4, 10.6, 8.2, 12.0, 5.8};
constexpr std::array<double, 5> kPhase{0.0, 1.2, 2.8, 0.7, 2.1};
constexpr std::array<double, 5> kRest{0.5, 0.8, 0.35, 0.9, 0.6};

// From the top-left to the bottom-right corner, two points in.
void drawOfflineSlash(QImage& image, QSize size, const QColor& color) {
    // Lengths multiplied by s are designed for an icon 22 points high and scale with the actual
    // height. The slash is painted straight into the given image.
    const qreal w = size.width(), h = size.height(), s = h / 22.0;
    QPainter p(&image);
    flipUp(p, h);
    p.setPen(roundPen(color, 1.5));
    p.drawLine(QPointF(2 * s, h - 2 * s), QPointF(w - 2 * s, 2 * s));
}

// The form in white: its strongest ink opaque, fainter parts in proportion.
QImage whiteCore(const QImage& form) {
    // Two passes: find the highest alpha, then scale every pixel by it. With a peak of 128, a
    // pixel of 64 becomes 128 and the peak 255. This also lifts a form drawn faint throughout,
    // such as the cell grid with no cell lit, to full white.
    QImage image = form.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int peak = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) peak = std::max(peak, qAlpha(line[x]));
    }
    // A fully transparent form has nothing to scale, and the division below would be by zero.
    if (peak == 0) return image;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = std::min(255, static_cast<int>(std::lround(255.0 * qAlpha(line[x]) / peak)));
            // The format is premultiplied, so white at alpha a has a in all four channels.
            line[x] = qRgba(a, a, a, a);
        }
    }
    return image;
}

// A form (white, or in its own colour) inside a dark outline one point wide (at least a pixel: a square neighbourhood
// at one pixel, a disc above). A neighbour half covered already earns the full outline, so the
// edge of a form between two pixels is outlined as firmly as one on a pixel boundary.
QImage outlined(const QImage& form) {
    const QImage white = form.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = white.width(), h = white.height();
    const qreal dpr = white.devicePixelRatio();
    // The outline's reach in pixels: a ratio of 1.5 rounds to 2, one below 1 still gives 1.
    const int r = std::max(1, static_cast<int>(std::lround(dpr)));
    const auto alphaAt = [&](int x, int y) { return qAlpha(reinterpret_cast<const QRgb*>(white.constScanLine(y))[x]); };
    const QColor outline = MenuBarVisualizer::outlineColor();
    // A separate image, because each pixel looks at its neighbours in the unchanged form; writing
    // in place would let the outline grow from itself. It needs no fill, since the loops write
    // every pixel.
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(dpr);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int around = 0;
            for (int dy = -r; dy <= r; ++dy) {
                if (y + dy < 0 || y + dy >= h) continue;
                for (int dx = -r; dx <= r; ++dx) {
                    // Neighbours outside the image are skipped. The disc is slightly wider than r:
                    // for r = 2 the limit is 6, so an offset of (2, 1) with 5 counts and (2, 2)
                    // with 8 does not.
                    if (x + dx < 0 || x + dx >= w || (r > 1 && dx * dx + dy * dy > r * r + r)) continue;
                    around = std::max(around, alphaAt(x + dx, y + dy));
                }
            }
            const QRgb src = reinterpret_cast<const QRgb*>(white.constScanLine(y))[x];
            const double core = qAlpha(src) / 255.0;
            // Doubling makes half coverage enough: a strongest neighbour of 128 already gives the
            // factor 1, one of 64 about 0.5.
            const double ring = outline.alphaF() * std::min(1.0, 2.0 * around / 255.0);
            // The form's own ink over the outline, premultiplied.
            const double under = ring * (1.0 - core);
            const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
            out[x] = qRgba(channel(qRed(src) / 255.0 + under * outline.redF()),
                           channel(qGreen(src) / 255.0 + under * outline.greenF()),
                           channel(qBlue(src) / 255.0 + under * outline.blueF()), channel(core + under));
        }
    }
    return result;
}

// The white form in `ink`, its alpha kept.
QImage inked(const QImage& white, const QColor& ink) {
    // Only the alpha of the form is used, multiplied by that of the ink. The colour channels are
    // premultiplied to match: ink red 200 on alpha 128 with an opaque ink gives 100. Integer
    // division rounds down, so no channel exceeds the alpha.
    QImage image = white.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]) * ink.alpha() / 255;
            line[x] = qRgba(ink.red() * a / 255, ink.green() * a / 255, ink.blue() * a / 255, a);
        }
    }
    return image;
}

// The kinds that follow the audio level in generateIcon and carry the red dot in panelIcon. A new
// listening kind has to be added here to get both.
bool isListening(Kind kind) {
    return kind == Kind::recording || kind == Kind::handsFree || kind == Kind::intentHandsFree ||
           kind == Kind::offlineRecording;
}
}  // namespace

// Either pointer may be null; generateIcon then falls back to the shared settings and the platform
// clock. Given objects must stay alive as long as icons are drawn.
MenuBarVisualizer::MenuBarVisualizer(Defaults* defaults, Clock* clock) : defaults_(defaults), clock_(clock) {}

QColor MenuBarVisualizer::labelColor() { return QGuiApplication::palette().color(QPalette::WindowText); }

// Lit cells from 0 to 8, full from a level of about 0.033: 0.02 becomes 0.6 and so 4 cells. The
// negated comparison also sends NaN to 0, which would otherwise reach the integer conversion.
int MenuBarVisualizer::levelFrame(float audioLevel) {
    const double level = static_cast<double>(audioLevel) * 30.0;
    if (!(level > 0)) return 0;
    return static_cast<int>(std::min(level, 1.0) * 8.0);
}

// Swings between 1 and 7, so at least one cell stays lit; 7 is reached only at the very crest of
// the sine.
int MenuBarVisualizer::waveFrame(double t) { return static_cast<int>((std::sin(8.0 * t) + 1.0) * 0.5 * 6.0 + 1.0); }

// Each call moves the displayed colour one step towards its target, so the speed of the fade
// depends on how often this is called. The movement itself comes from the clock and not from a
// counter, and keeps its pace at any call rate.
QImage MenuBarVisualizer::generateIcon(const StatusBarState& state, float audioLevel, bool isSpeechDetected,
                                       bool isOffline, QSize size, qreal devicePixelRatio) {
    const qreal dpr = effectiveRatio(devicePixelRatio);
    const Clock* clock = clock_ ? clock_ : Platform::shared().clock;
    const double t = clock ? static_cast<double>(clock->now().toMSecsSinceEpoch()) / 1000.0 : 0.0;
    const Kind kind = state.kind();

    // 1. A sign of life while hands-free runs, once every two seconds.
    if ((kind == Kind::handsFree || kind == Kind::intentHandsFree) &&
        static_cast<long long>(std::floor(10.0 * t)) % 20 == 0)
        Log::line(QStringLiteral("🎨 MenuBarVisualizer: hands-free icon (speech: %1, level: %2)")
                      .arg(isSpeechDetected ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(static_cast<double>(audioLevel), 0, 'f', 3));

    // 2. Style and the animation switch.
    const Defaults* defaults = defaults_ ? defaults_ : &Defaults::shared();
    // A style set on this object wins over the stored one. The settings are read at each call, so
    // a change shows with the next icon.
    const QString style = style_.isEmpty() ? defaults->stringOr(kStyleKey, kDefaultStyle) : style_;
    const bool animate = defaults->boolOr(kAnimateKey, false);

    // 3. Target colour and frame.
    QColor target = labelColor();
    int frame = 0;
    if (kind == Kind::idle || kind == Kind::offline) {
        // Forgetting the old colour makes the resting white appear at once. It is stored again
        // below, so the next active state eases in from white.
        currentDisplayColor_.reset();
        target = white();
    } else if (kind == Kind::waitingForLongPress) {
        if (animate) {
            target = orange();
            // Progress 0.5 lights 4 of the 8 cells. Without animation the label colour and frame 0
            // stay.
            frame = static_cast<int>(8.0 * state.progress());
        }
    } else if (isListening(kind)) {
        const int level = levelFrame(audioLevel);
        // Two cells, a level of roughly 0.0084, count as speech even when the detector reports
        // none. Green is shown with or without animation; only the frame depends on that switch.
        if (isSpeechDetected || level >= 2) {
            target = green();
            // With speech reported but no measurable level the wave stands in, so the cells do not
            // go dark.
            if (animate) frame = level > 0 ? level : waveFrame(t);
        } else if (animate) {
            target = orange();
            frame = waveFrame(t);
        }
    } else if (kind == Kind::transcribing) {
        if (animate) {
            target = blue();
            // Runs through 1 to 8 at twelve steps a second, one round in two thirds of a second.
            frame = static_cast<int>(std::fmod(12.0 * t, 8.0)) + 1;
        }
    }

    // The target and not the eased colour is kept, because panelIcon compares it with the label
    // colour, which a half-faded colour would not match.
    lastTarget_ = target;
    // 4. Ease from the colour of the previous call.
    const QColor color = currentDisplayColor_ ? blended(*currentDisplayColor_, target, kBlendFraction) : target;
    currentDisplayColor_ = color;

    // 5. Paint by style.
    QImage image;
    const bool glyphState = kind == Kind::recording || kind == Kind::transcribing || kind == Kind::offlineRecording;
    bool cached = false;
    if (style == QLatin1String("bubble")) {
        image = glyphState ? createSpeechBubbleIcon(size, bubbleGreyViolet(0.9), QColor::fromRgbF(1, 1, 1, 0.75f), dpr)
                           : createSpeechBubbleIcon(size, color, QColor::fromRgbF(1, 1, 1, 0.9f), dpr);
        cached = true;
    } else if (style == QLatin1String("smiley")) {
        image = glyphState ? createSmileyIcon(size, labelColor(), true, dpr) : createSmileyIcon(size, color, false, dpr);
        cached = true;
    } else if (style == QLatin1String("waveform")) {
        image = createWaveformIcon(size, state, audioLevel, color, t, dpr);
    } else if (style == QLatin1String("squiggle")) {
        image = createSquiggleIcon(size, color, audioLevel, dpr);
    } else if (style == QLatin1String("sine-wave")) {
        image = createSineWaveIcon(size, color, audioLevel, dpr);
    } else if (style == QLatin1String("pulse")) {
        image = createPulseIcon(size, color, audioLevel, dpr);
    } else if (style == QLatin1String("cardio")) {
        image = createCardioIcon(size, color, dpr);
    } else {
        // Every other style name ends up here, unknown ones included.
        image = createCellGridIcon(size, color, frame, dpr);
    }

    // 6. The offline slash, on a copy when the image is shared with the cache.
    if (isOffline) {
        if (cached) image = image.copy();
        drawOfflineSlash(image, size, labelColor());
    }
    return image;
}

// Drawn with level 0 and no speech, so a listening state never turns green here; the dot marks it
// instead.
QImage MenuBarVisualizer::panelIcon(const StatusBarState& state, bool isOffline, QSize size, qreal devicePixelRatio) {
    const qreal dpr = effectiveRatio(devicePixelRatio);
    const Kind kind = state.kind();
    if (kind != Kind::idle && kind != Kind::offline) {
        // A form in the text colour is the panel theme's guess, and the panel may be of
        // the other kind: such a form goes white, a state colour stays; both get the outline.
        const QImage form = generateIcon(state, 0.0f, false, isOffline, size, dpr);
        // Valid only after the generateIcon call above, which sets lastTarget_.
        const bool plain = lastTarget_ == labelColor();
        const QImage icon = plain ? forPanel(form) : outlined(form);
        if (isListening(kind)) return withRecordingBadge(icon);
        // Without the colour animation these draw in the label colour, which the panel forms turn
        // into the resting icon: the dot tells them apart, animated or not.
        if (kind == Kind::transcribing) return withBadge(icon, blue());
        if (kind == Kind::waitingForLongPress) return withBadge(icon, orange());
        return icon;
    }
    // The slash is left out here because whiteCore would merge it with the form; it is added below
    // on its own. The flag and not the kind decides whether it appears.
    QImage icon = forPanel(generateIcon(state, 0.0f, false, false, size, dpr));
    if (!isOffline) return icon;
    // The slash outlined on its own and laid on top: across a white form it would vanish on a light panel.
    QImage slash = canvas(size, dpr);
    drawOfflineSlash(slash, size, white());
    QPainter p(&icon);
    // Outlined even on a panel of known ink: in the form's own ink it would vanish across the form.
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), forAnyPanel(slash));
    return icon;
}

QImage MenuBarVisualizer::createSpeechBubbleIcon(QSize size, const QColor& fill, const QColor& stroke, qreal dpr) {
    const QString key = QStringLiteral("bubble_") + sizeKey(size, dpr) + QLatin1Char('_') + colorKey(fill);
    if (const auto it = iconCache_.constFind(key); it != iconCache_.constEnd()) return *it;
    QImage image = canvas(size, dpr);
    QPainter p(&image);
    flipUp(p, size.height());
    drawBubble(p, size, fill, stroke);
    // Ending the painter first lets the cache and the caller share the finished pixels.
    p.end();
    iconCache_.insert(key, image);
    return image;
}

QImage MenuBarVisualizer::createSmileyIcon(QSize size, const QColor& color, bool isTemplate, qreal dpr) {
    const QString key = QStringLiteral("smiley_") + sizeKey(size, dpr) + QLatin1Char('_') + colorKey(color) +
                        (isTemplate ? QStringLiteral("_1") : QStringLiteral("_0"));
    if (const auto it = iconCache_.constFind(key); it != iconCache_.constEnd()) return *it;
    const qreal w = size.width(), h = size.height(), s = h / 22.0;
    QImage image = canvas(size, dpr);
    QPainter p(&image);
    flipUp(p, h);
    const QRectF face(2 * s, 2 * s, w - 4 * s, h - 4 * s);
    p.setPen(QPen(color, 1.5 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(face);
    const QPointF centre = face.center();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(centre.x() - 2.5 * s, centre.y() + 1.5 * s), s, s);
    p.drawEllipse(QPointF(centre.x() + 2.5 * s, centre.y() + 1.5 * s), s, s);
    // The mouth: 210° to 330° counter-clockwise, through the bottom.
    QPainterPath mouth;
    // The arc has radius 4 around a point just below the centre. With y upward, 270° is its lowest
    // point: at 22 by 22 the ends sit at y = 8.5 and the bottom at 6.5, which makes a smile.
    const QPointF mouthCentre(centre.x(), centre.y() - 0.5 * s);
    for (int i = 0; i <= 24; ++i) {
        const double angle = (210.0 + 120.0 * i / 24.0) * std::numbers::pi / 180.0;
        const QPointF point(mouthCentre.x() + 4 * s * std::cos(angle), mouthCentre.y() + 4 * s * std::sin(angle));
        if (i == 0)
            mouth.moveTo(point);
        else
            mouth.lineTo(point);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(color, 1.5 * s));
    p.drawPath(mouth);
    p.end();
    iconCache_.insert(key, image);
    return image;
}

QImage MenuBarVisualizer::createWaveformIcon(QSize size, const StatusBarState& state, float audioLevel,
                                             const QColor& color, double t, qreal dpr) {
    const qreal w = size.width(), h = size.height(), s = h / 22.0;
    const Kind kind = state.kind();
    const bool resting = kind == Kind::idle || kind == Kind::offline;
    QImage image = canvas(size, dpr);
    QPainter p(&image);
    flipUp(p, h);
    p.setPen(Qt::NoPen);
    p.setBrush(resting ? labelColor() : color);
    // The first bar stands from the start, since the test below is i <= lit: progress 0.5 gives
    // lit = 2 and raises three bars, and from 0.8 on all five are up.
    const int lit = kind == Kind::waitingForLongPress ? static_cast<int>(5.0 * state.progress()) : 0;
    for (int i = 0; i < 5; ++i) {
        double f = 0;
        bool flat = false;
        if (kind == Kind::waitingForLongPress) {
            if (i <= lit)
                f = i % 2 == 0 ? 0.6 : 0.9;
            else
                flat = true;
        } else if (resting) {
            f = kRest[i];
        } else if (kind == Kind::transcribing) {
            const double g = 1.5 * kFrequency[i];
            // The two waves average to between -1 and 1, which is mapped to a height share of 0.3
            // to 1.
            f = ((std::sin(kPhase[i] + t * g) + std::cos(1.5 * kPhase[i] + 0.7 * t * g)) * 0.5 + 1.0) * 0.5 * 0.7 + 0.3;
        } else {
            // The sum of the waves is at most 1.5, hence the division; the share then runs from
            // 0.2 to 1. The audio level is added on top, and the clamp below catches the excess.
            f = ((std::sin(t * kFrequency[i] + kPhase[i]) + 0.5 * std::sin(1.3 * t * kFrequency[i] + 2.1 * kPhase[i])) /
                     1.5 +
                 1.0) *
                    0.5 * 0.8 +
                0.2;
            if (audioLevel > 0.01f) f += 2.0 * static_cast<double>(audioLevel);
        }
        const qreal height = flat ? 3 * s : std::clamp(f * 14 * s, 3 * s, 14 * s);
        // Five bars 2 wide at a pitch of 3.5 span 4 * 3.5 + 2 = 16 units, the width being centred.
        const QRectF bar((w - 16 * s) / 2 + 3.5 * s * i, h / 2 - height / 2, 2 * s, height);
        p.drawRoundedRect(bar, s, s);
    }
    return image;
}

QImage MenuBarVisualizer::createSquiggleIcon(QSize size, const QColor& color, float audioLevel, qreal dpr) {
    const qreal w = size.width(), h = size.height(), m = h / 2;
    const qreal amplitude = 4.0 * static_cast<double>(audioLevel) + 5.0;
    const qreal length = (w - 2) / 3;
    QImage image = canvas(size, dpr);
    QPainter p(&image);
    flipUp(p, h);
    QPainterPath path(QPointF(1, m));
    for (int j = 0; j < 3; ++j) {
        const qreal x0 = 1 + j * length;
        const qreal y = j == 1 ? m - amplitude : m + amplitude;
        // Both control points lie at the same height, so an arch reaches three quarters of the
        // amplitude: 3.75 points at level 0. Equal slopes on both sides of a joint keep the line
        // smooth.
        path.cubicTo(QPointF(x0 + 0.3 * length, y), QPointF(x0 + 0.7 * length, y), QPointF(x0 + length, m));
    }
    p.setPen(roundPen(color, 1.5));
    p.drawPath(path);
    return image;
}

QImage MenuBarVisualizer::createSineWaveIcon(QSize size, const QColor& color, float audioLevel, qreal dpr) {
    const qreal w = size.width(), h = size.height(), m = h / 2;
    const qreal amplitude = 3.0 * static_cast<double>(audioLevel) + 6.0;
    QImage image = canvas(size, dpr);
    QPainter p(&image);
    flipUp(p, h);
    QColor faint = color;
    faint.setAlphaF(0.3f);
    p.setPen(QPen(faint, 1.0));
    p.drawLine(QPointF(2, m), QPointF(w - 2, m));
    QPainterPath wave;
    for (int i = 0; i <= 60; ++i) {
        // One full period in 60 straight steps, starting and ending on the middle line.
        const QPointF point(2 + (w - 4) * i / 60.0, m + amplitude * std::sin(2 * std::numbers::pi * i / 60.0));
        if (i == 0)
            wave.moveTo(point);
        else
            wave.lineTo(point);
    }
    p.setPen(roundPen(color, 2.0));
    p.drawPath(wave);
    return image;
}

QImage MenuBarVisualizer::createPulseIcon(QSize size, const QColor& color, float audioLevel, qreal dpr) {
    const qreal w = size.width(), h = size.height(), m = h / 2, width = w - 2;
    const qreal amplitude = 5.0 * static_cast<double>(audioLevel) + 6.0;
    QImage image = canvas(size, dpr);
    QPainter p(&image);
    flipUp(p, h);
    const QPointF points[] = {{1, m},
                              {1 + 0.3 * width, m},
                              {1 + 0.45 * width, m + amplitude},
                              {1 + 0.55 * width, m - amplitude},
                              {1 + 0.7 * width, m},
                              {1 + width, m}};
    p.setPen(roundPen(color, 1.5));
    p.drawPolyline(points, 6);
    return image;
}

QImage MenuBarVisualizer::createCardioIcon(QSize size, const QColor& color, qreal dpr) {
    // The baseline sits 2 points low to centre the uneven spike: at height 22 it runs at 9, with
    // the peak at 18 and the dip at 4, equally far from 11.
    const qreal w = size.width(), h = size.height(), width = w - 2, y0 = h / 2 - 2;
    QImage image = canvas(size, dpr);
    QPainter p(&image);
    flipUp(p, h);
    const QPointF points[] = {{1, y0},
                              {1 + 0.25 * width, y0},
                              {1 + 0.3 * width, y0 - 2},
                              {1 + 0.45 * width, y0 + 9},
                              {1 + 0.55 * width, y0 - 5},
                              {1 + 0.7 * width, y0},
                              {1 + width, y0}};
    p.setPen(roundPen(color, 1.6));
    p.drawPolyline(points, 7);
    return image;
}

QImage MenuBarVisualizer::createCellGridIcon(QSize size, const QColor& color, int frame, qreal dpr) {
    const qreal w = size.width(), h = size.height(), s = h / 22.0;
    // Two columns of 5 with a gap of 1 make 11 units, four rows of 3 with gaps of 1 make 15.
    const QPointF origin((w - 11 * s) / 2, (h - 15 * s) / 2);
    QImage image = canvas(size, dpr);
    QPainter p(&image);
    flipUp(p, h);
    p.setPen(Qt::NoPen);
    QColor dim = color;
    dim.setAlphaF(0.3f * color.alphaF());
    for (int cell = 1; cell <= 8; ++cell) {
        // Cells fill from the bottom row up, left before right: frame 3 lights the bottom row and
        // the left cell above it.
        const int row = (cell - 1) / 2, column = (cell - 1) % 2;
        p.setBrush(frame >= cell ? color : dim);
        p.drawRoundedRect(QRectF(origin.x() + 6 * s * column, origin.y() + 4 * s * row, 5 * s, 3 * s), 0.5 * s, 0.5 * s);
    }
    return image;
}

QImage MenuBarVisualizer::forAnyPanel(const QImage& form) { return outlined(whiteCore(form)); }

QImage MenuBarVisualizer::forPanel(const QImage& form) const {
    // With a known ink the form is drawn flat in it; otherwise it is white inside the dark
    // outline. Either way its own hues are lost.
    return panelInk_ ? inked(whiteCore(form), *panelInk_) : forAnyPanel(form);
}

QImage MenuBarVisualizer::withRecordingBadge(const QImage& icon) { return withBadge(icon, systemRed()); }

// Works on a copy, so the given icon keeps its pixels. The painter is not flipped here: the centre
// lies near the bottom-right corner, half a point in from both edges.
QImage MenuBarVisualizer::withBadge(const QImage& icon, const QColor& colour) {
    const qreal dpr = icon.devicePixelRatio();
    const QSizeF size = QSizeF(icon.size()) / dpr;
    const qreal r = kBadgeRadius;
    const QPointF centre(size.width() - r - 0.5, size.height() - r - 0.5);
    QImage result = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&result);
    p.setRenderHint(QPainter::Antialiasing);
    // The form gives way around the dot, so the dot reads as a shape of its own.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The cleared disc is 1.5 points larger than the dot: about one for the dot's outline and half
    // a point of gap to the form.
    p.drawEllipse(centre, r + 1.5, r + 1.5);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The dot gets an image of its own because `outlined` treats everything it is given; on the
    // combined image the icon would be outlined again.
    QImage dot(result.size(), QImage::Format_ARGB32_Premultiplied);
    dot.setDevicePixelRatio(dpr);
    dot.fill(Qt::transparent);
    {
        // This painter has to finish before the dot is read below, which is why it has its own
        // scope.
        QPainter d(&dot);
        d.setRenderHint(QPainter::Antialiasing);
        d.setPen(Qt::NoPen);
        d.setBrush(colour);
        d.drawEllipse(centre, r, r);
    }
    p.drawImage(QRectF(QPointF(0, 0), size), outlined(dot));
    return result;
}

QImage MenuBarVisualizer::createOfflineIcon(const std::optional<QColor>& tint, qreal devicePixelRatio) {
    const qreal dpr = effectiveRatio(devicePixelRatio);
    const QSize size(16, 16);
    const QImage bubble = createSpeechBubbleIcon(size, tint.value_or(bubbleGreyViolet(1.0)),
                                                 QColor::fromRgbF(1, 1, 1, 0.9f), dpr);
    QImage image = canvas(size, dpr);
    QPainter p(&image);
    // The bubble image is already upright, so it is laid down before flipUp; afterwards it would
    // come out mirrored. Painting on a new canvas keeps the slash out of the cached bubble.
    p.drawImage(QRectF(0, 0, 16, 16), bubble);
    flipUp(p, 16);
    p.setPen(QPen(offlineSlashColor(), 1.0));
    p.drawLine(QPointF(0, 16), QPointF(16, 0));
    return image;
}
