#pragma once
#include "model/DesignTokens.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <optional>

// Pictures of windows, panes and overlays for review, and checks that their texts
// show in full and read well. Every picture lands in build/<preset>/screens/<area>/<name>.png
// (the test executables live in build/<preset>/tests), and a second one rendered under a
// dark desktop palette in build/<preset>/screens/dark/<area>/<name>.png.
namespace screen_shot {

inline QString folder(const QString& area) {
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screens"));
    if (!area.isEmpty()) dir.setPath(dir.absoluteFilePath(area));
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

// Writes the picture; false when it could not be written.
inline bool saveImage(const QImage& picture, const QString& area, const QString& name) {
    return picture.save(folder(area) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A dark desktop palette: window #2b2b2b, base #1e1e1e, light text.
inline QPalette darkPalette() {
    QPalette p;
    const QColor text(0xec, 0xec, 0xec), dimmed(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    p.setColor(QPalette::Light, QColor(0x55, 0x55, 0x55));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xc9));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6a, 0xab, 0xff));
    p.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ToolTipText, text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dimmed);
    return p;
}

// Runs `body` with the dark palette on the whole application, then puts the previous one back.
template <class Body>
void underDarkPalette(Body&& body) {
    AppColors::followPaletteChanges();
    const QPalette before = QApplication::palette();
    // Widgets take a new application palette through posted events: deliver those (only those).
    QApplication::setPalette(darkPalette());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    body();
    QApplication::setPalette(before);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
}

// Renders the widget at its current size (lay it out and size it first) and writes it, once
// under the palette in use and once under the dark palette. Returns the first picture.
inline QImage save(QWidget* widget, const QString& area, const QString& name) {
    const QImage picture = widget->grab().toImage();
    saveImage(picture, area, name);
    underDarkPalette([&] { saveImage(widget->grab().toImage(), QStringLiteral("dark/") + area, name); });
    return picture;
}

// What the pixels of `rect` say about the text drawn there.
struct Measured {
    QColor text;
    QColor background;
    double ratio = 1.0;
};

// The background is the most common colour in the rectangle; the text is the colour, among
// those covering at least two pixels, that differs most from it. Translucent pixels are
// taken over `behind` (what a compositor would show under a translucent window).
inline Measured measure(const QImage& picture, const QRect& rect, const QColor& behind) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = picture.devicePixelRatio();
    const QRect area = QRect(QPoint(int(rect.left() * ratio), int(rect.top() * ratio)),
                             QSize(int(rect.width() * ratio), int(rect.height() * ratio)))
                           .intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb px = line[x];
            const int a = qAlpha(px);
            const auto over = [a](int c, int under) { return (c * a + under * (255 - a)) / 255; };
            counts[qRgb(over(qRed(px), behind.red()), over(qGreen(px), behind.green()),
                        over(qBlue(px), behind.blue()))]++;
        }
    }
    Measured m;
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            m.background = QColor(it.key());
        }
    m.text = m.background;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() < 2) continue;
        const double r = AppColors::contrast(QColor(it.key()), m.background);
        if (r > m.ratio) {
            m.ratio = r;
            m.text = QColor(it.key());
        }
    }
    return m;
}

// The visible label or button of `window` showing exactly `text`, if any.
inline QWidget* holderOf(QWidget* window, const QString& text) {
    QWidget* holder = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible()) holder = label;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible()) holder = button;
    return holder;
}

// Empty when the text of `holder` contrasts enough with what is painted behind it in
// `picture` (a rendering of `window`): 4.5:1, or 3:1 from 18 pixels up.
inline QString contrastProblem(QWidget* window, QWidget* holder, const QString& text, const QImage& picture,
                               const QString& paletteName) {
    bool hasLetters = false;
    for (const QChar c : text) hasLetters = hasLetters || c.isLetterOrNumber();
    if (!hasLetters) return {};  // symbols and pictographs carry their own colours
    QRect rect = holder->contentsRect();
    if (qobject_cast<QAbstractButton*>(holder)) rect = holder->rect().adjusted(3, 3, -3, -3);  // not the frame
    rect.moveTopLeft(holder->mapTo(window, rect.topLeft()));
    const double needed = QFontInfo(holder->font()).pixelSize() >= 18 ? 3.0 : 4.5;
    const Measured m = measure(picture, rect, QApplication::palette().color(QPalette::Window));
    if (m.ratio >= needed) return {};
    return QStringLiteral("contrast %1:1 under the %2 palette (text %3 on %4, needs %5:1)")
        .arg(m.ratio, 0, 'f', 2)
        .arg(paletteName, m.text.name(), m.background.name())
        .arg(needed, 0, 'f', 1);
}

// Empty when a selection painted at `selected` (rectangles of `picture`, in widget pixels)
// can be seen and read: its fill, the most common colour there, stands 3:1 off the most
// common colour of `neighbour` (an unselected sibling, or what the selection sits on), and
// its text reads 4.5:1 on the fill. `what` names it in the message.
inline QString selectionProblem(const QImage& picture, const QRect& selected, const QRect& neighbour,
                                const QString& what, const QString& paletteName) {
    const QColor behind = QApplication::palette().color(QPalette::Window);
    const Measured inside = measure(picture, selected, behind);
    const QColor beside = measure(picture, neighbour, behind).background;
    const double shape = AppColors::contrast(inside.background, beside);
    QStringList wrong;
    if (shape < 3.0)
        wrong << QStringLiteral("its fill %1 stands %2:1 off %3 (needs 3:1)")
                     .arg(inside.background.name())
                     .arg(shape, 0, 'f', 2)
                     .arg(beside.name());
    if (inside.ratio < 4.5)
        wrong << QStringLiteral("its text %1 reads %2:1 on it (needs 4.5:1)")
                     .arg(inside.text.name())
                     .arg(inside.ratio, 0, 'f', 2);
    if (wrong.isEmpty()) return {};
    return QStringLiteral("%1 under the %2 palette: %3").arg(what, paletteName, wrong.join(QStringLiteral(", ")));
}

// A segment's inside, clear of its rounded corners and of the track around its fill, in
// `window`'s pixels; empty when it is not all in view (scrolled away, outside the window).
inline QRect segmentInside(QWidget* window, QWidget* segment) {
    const QRect inside = segment->rect().adjusted(6, 4, -6, -4);
    const QRect inWindow(segment->mapTo(window, inside.topLeft()), inside.size());
    if (!segment->visibleRegion().contains(inside) || !window->rect().contains(inWindow)) return {};
    return inWindow;
}

// Segmented choices in `picture` (a rendering of `window`): every checked, enabled checkable
// push button beside an unchecked one of the same row must show as chosen (selectionProblem()).
inline QStringList segmentProblems(QWidget* window, const QImage& picture, const QString& paletteName) {
    QStringList found;
    for (QPushButton* chosen : window->findChildren<QPushButton*>()) {
        if (!chosen->isCheckable() || !chosen->isChecked() || !chosen->isVisible() || !chosen->isEnabled()) continue;
        const QRect selected = segmentInside(window, chosen);
        if (selected.isEmpty()) continue;
        for (QPushButton* other : chosen->parentWidget()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            if (other == chosen || !other->isCheckable() || other->isChecked() || !other->isVisible()) continue;
            const QRect neighbour = segmentInside(window, other);
            if (neighbour.isEmpty()) continue;
            if (const QString problem = selectionProblem(picture, selected, neighbour,
                                     QStringLiteral("chosen segment \"%1\" beside \"%2\"").arg(chosen->text(), other->text()),
                                     paletteName);
                !problem.isEmpty())
                found << problem;
            break;  // one neighbour is enough: the unchosen ones look alike
        }
    }
    return found;
}

// A disabled control takes the disabled role: a disabled slider or progress bar of `window`
// that shows a colour (the accent of its groove or bar) looks live. Greys pass.
inline QStringList disabledAccentProblems(QWidget* window, const QString& paletteName) {
    QStringList found;
    QList<QWidget*> controls;
    for (QAbstractSlider* slider : window->findChildren<QAbstractSlider*>()) controls << slider;
    for (QProgressBar* bar : window->findChildren<QProgressBar*>()) controls << bar;
    for (QWidget* control : controls) {
        if (control->isEnabled() || !control->isVisible()) continue;
        const QImage image = control->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int coloured = 0;
        QColor seen;  // the most colourful
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 128 && c.hsvSaturation() > 70 && c.value() > 50) {
                    ++coloured;
                    if (!seen.isValid() || c.hsvSaturation() * c.value() > seen.hsvSaturation() * seen.value()) seen = c;
                }
            }
        if (coloured > 4)
            found << QStringLiteral("disabled %1 \"%2\" shows the colour %3 under the %4 palette (%5 pixels)")
                         .arg(QString::fromLatin1(control->metaObject()->className()), control->objectName(),
                              seen.name(), paletteName)
                         .arg(coloured);
    }
    return found;
}

// Empty when `holder` shows all of `text` inside `window`; else what is wrong.
inline QString fitProblem(QWidget* window, QWidget* holder, const QString& text) {
    const QRect inWindow(holder->mapTo(window, QPoint(0, 0)), holder->size());
    if (!window->rect().contains(inWindow)) return QStringLiteral("outside the window");
    if (auto* label = qobject_cast<QLabel*>(holder)) {
        const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                             : label->fontMetrics().height();
        if (needed > label->height()) return QStringLiteral("cut off at the bottom");
        if (!label->wordWrap() && label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width())
            return QStringLiteral("cut off at the side");
    } else if (holder->sizeHint().width() > holder->width() || holder->sizeHint().height() > holder->height()) {
        return QStringLiteral("button smaller than its text");
    }
    return {};
}

// Renders `window` under the palette in use and under the dark one and hands each picture
// with the palette's name to `look`. Rendered at twice the size, so that even small text has
// strokes that reach their full colour.
template <class Look>
void inBothPalettes(QWidget* window, Look&& look) {
    const auto render = [&](const QString& paletteName) {
        QImage picture(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        window->render(&picture);
        look(picture, paletteName);
    };
    render(QStringLiteral("light"));
    underDarkPalette([&] { render(QStringLiteral("dark")); });
}

// Buttons that show only an icon (a refresh arrow, an eye, a bin) in `window`: each grey one
// must stand 3:1 off what is painted behind it under the palette in use and under the dark
// one, as any control must; an icon drawn once in one palette's greys fades under the other.
// An icon in one of the fixed accents keeps its hue in both palettes by design, and its thin
// antialiased strokes never reach the full colour: it is left to its token.
inline QStringList iconButtonProblems(QWidget* window, const QImage& picture, const QString& paletteName) {
    QStringList found;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty() || button->icon().isNull() || !button->isVisible() || !button->isEnabled())
            continue;
        if (button->iconSize().width() > 32) continue;  // a picture (the program's logo) has its own colours
        const QRect inside = button->rect().adjusted(1, 1, -1, -1);
        const QRect rect(button->mapTo(window, inside.topLeft()), inside.size());
        if (!button->visibleRegion().contains(inside) || !window->rect().contains(rect)) continue;  // not all in view
        const Measured m = measure(picture, rect, QApplication::palette().color(QPalette::Window));
        if (m.ratio < 3.0 && m.text.hsvSaturation() < 100)
            found << QStringLiteral("icon button \"%1\" stands %2:1 off its background under the %3 palette"
                                    " (icon %4 on %5, needs 3:1)")
                         .arg(button->objectName().isEmpty() ? button->toolTip() : button->objectName())
                         .arg(m.ratio, 0, 'f', 2)
                         .arg(paletteName, m.text.name(), m.background.name());
    }
    return found;
}

// For each text: empty when it is on a visible label or button of `window`, wholly inside the
// window, with room for all of it, and readable against what is painted behind it under both
// the palette in use and the dark one; else what is wrong. Painted texts are not widgets:
// views that paint their own texts check them against their own layout. The window's chosen
// segments must show as chosen (segmentProblems()) and its disabled sliders must not keep the
// accent (disabledAccentProblems()), under both palettes too.
inline QStringList problems(QWidget* window, const QStringList& texts) {
    QStringList found;
    QList<QWidget*> holders;
    for (const QString& text : texts) {
        QWidget* holder = holderOf(window, text);
        holders << holder;
        const QString problem = holder ? fitProblem(window, holder, text) : QStringLiteral("not shown");
        if (!problem.isEmpty()) found << QStringLiteral("\"%1\": %2").arg(text, problem);
    }
    inBothPalettes(window, [&](const QImage& picture, const QString& paletteName) {
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (holders.at(i))
                if (const QString problem = contrastProblem(window, holders.at(i), texts.at(i), picture, paletteName);
                    !problem.isEmpty())
                    found << QStringLiteral("\"%1\": %2").arg(texts.at(i), problem);
        found << segmentProblems(window, picture, paletteName);
        found << disabledAccentProblems(window, paletteName);
        found << iconButtonProblems(window, picture, paletteName);
    });
    // Said here too, for the tests that compare the list without printing it.
    for (const QString& problem : found) qWarning("%s", qPrintable(problem));
    return found;
}

// The colour a style sheet gives a widget's text, if it gives one.
inline std::optional<QColor> styleSheetTextColor(const QString& sheet) {
    static const QRegularExpression rule(QStringLiteral(R"((?:^|[;{\s])color\s*:\s*([^;}]+))"));
    const QRegularExpressionMatch m = rule.match(sheet);
    if (!m.hasMatch()) return std::nullopt;
    const QString value = m.captured(1).trimmed();
    static const QRegularExpression rgba(
        QStringLiteral(R"(rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([\d.]+)\s*)?\))"));
    if (const QRegularExpressionMatch c = rgba.match(value); c.hasMatch()) {
        QColor color(c.captured(1).toInt(), c.captured(2).toInt(), c.captured(3).toInt());
        if (!c.captured(4).isEmpty()) {
            const double a = c.captured(4).toDouble();
            color.setAlphaF(float(a > 1.0 ? a / 255.0 : a));
        }
        return color;
    }
    return QColor::fromString(value);
}

// Texts of `root` (labels, buttons, fields) whose font or text colour does not come from
// the style tokens: a font of their own sized in points or off the size scale, a colour that
// is no token under the palette in use. Painted texts are not widgets and are not seen.
inline QStringList styleProblemsUnderCurrentPalette(QWidget* root, const QString& paletteName) {
    QStringList found;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisible()) continue;
        QString text;
        QPalette::ColorRole role = QPalette::WindowText;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            role = QPalette::ButtonText;
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            text = field->text().isEmpty() ? field->placeholderText() : field->text();
            role = QPalette::Text;
        }
        if (text.trimmed().isEmpty()) continue;
        const QFont font = w->font();
        // A control left in the desktop's own font is fine: that is the platform's default.
        if (!Typography::isTokenFont(font) && font != QApplication::font(w))
            found << QStringLiteral("\"%1\": font of %2 %3 is not a token")
                         .arg(text)
                         .arg(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF())
                         .arg(font.pixelSize() > 0 ? QStringLiteral("px") : QStringLiteral("pt"));
        const std::optional<QColor> sheetColor = styleSheetTextColor(w->styleSheet());
        const QColor color = sheetColor ? *sheetColor : w->palette().color(role);
        if (!AppColors::isToken(color))
            found << QStringLiteral("\"%1\": text colour %2 is not a token under the %3 palette")
                         .arg(text, color.name(QColor::HexArgb), paletteName);
    }
    return found;
}

// The same under the palette in use and under the dark one (where a kept colour shows).
inline QStringList styleProblems(QWidget* root) {
    QStringList found = styleProblemsUnderCurrentPalette(root, QStringLiteral("light"));
    underDarkPalette([&] { found << styleProblemsUnderCurrentPalette(root, QStringLiteral("dark")); });
    found.removeDuplicates();
    return found;
}

inline QString problemWith(QWidget* window, const QString& text) { return problems(window, {text}).join(QStringLiteral("; ")); }

}  // namespace screen_shot
