/*
 * Supplies the colours, icons, labels, buttons and sheet parts that the dictionary's screens are
 * put together from. Icons come from symbolPixmap(), which tries a bundled image, then a drawing
 * by drawSymbol(), then whatever SymbolIcons returns for the name. Labels and titled buttons take
 * their font from uiFont() and leave the text colour to AppColors, while chips and titled buttons
 * get their fill from a style sheet with an rgba() colour. Widgets belong to the parent passed in.
 * The helper functions share no state; StatCard and ProgressLine keep what they show in their own
 * labels.
 */
#include "dictionary/DictionaryWidgets.h"

#include "model/AccentText.h"

#include "model/DesignTokens.h"

#include "app/SheetWindow.h"
#include "app/SymbolIcons.h"

#include <QApplication>
#include <array>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace DictionaryWidgets {


// Functions and not constants, so each call asks AppColors again. A caller that stores the result
// holds a fixed copy of the colour.
QColor blue() { return AppColors::blue(); }
QColor green() { return AppColors::green(); }
QColor red() { return AppColors::red(); }
QColor orange() { return AppColors::orange(); }
QColor purple() { return AppColors::purple(); }
QColor grey() { return AppColors::selectionGrey(); }
QColor primaryText() { return AppColors::primaryText(); }
QColor secondaryText() { return AppColors::secondaryText(); }

namespace {
// An alpha of 0 or more replaces the colour's own, and the default of -1 keeps it: primaryButton()
// passes its fill through unchanged, while secondaryButton() thins grey to 0.2.
QString rgba(QColor c, double alpha = -1) {
    if (alpha >= 0) c.setAlphaF(alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Stand-ins for the symbols the bundle does not carry, drawn on a 24-unit grid; false for a
// name it has no drawing for.
bool drawSymbol(QPainter& p, const QString& name, const QColor& color) {
    // The painter must already be scaled to the 24-unit grid. The pen scales along with it, so a
    // width of 2.2 comes out as 1.1 pixels at size 12.
    QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Leaves a white pen and no brush behind, so the mark drawn next stands out on the coloured
    // disc. It must therefore be called before the mark.
    auto filledCircle = [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    };
    if (name == QLatin1String("magnifyingglass")) {
        p.drawEllipse(QRectF(3, 3, 13, 13));
        p.drawLine(QPointF(14, 14), QPointF(21, 21));
    } else if (name == QLatin1String("plus")) {
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
    } else if (name == QLatin1String("info.circle")) {
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        // With a round cap a point becomes a dot as wide as the pen, here the dot of the "i".
        p.drawPoint(QPointF(12, 7.5));
    } else if (name == QLatin1String("xmark.circle.fill")) {
        filledCircle();
        p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
    } else if (name == QLatin1String("checkmark.circle.fill")) {
        filledCircle();
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5)}));
    } else if (name == QLatin1String("checkmark.circle") || name == QLatin1String("xmark.circle") ||
               name == QLatin1String("plus.circle")) {
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        // Three names share this outline and the prefix picks the mark. What is left for the last
        // branch is "plus.circle".
        if (name.startsWith(QLatin1String("check")))
            p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5)}));
        else if (name.startsWith(QLatin1String("x"))) {
            p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
            p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
        } else {
            p.drawLine(QPointF(12, 7), QPointF(12, 17));
            p.drawLine(QPointF(7, 12), QPointF(17, 12));
        }
    } else if (name.startsWith(QLatin1String("exclamationmark.triangle"))) {
        QPainterPath tri;
        tri.moveTo(12, 2.5);
        tri.lineTo(22, 20.5);
        tri.lineTo(2, 20.5);
        tri.closeSubpath();
        // The filled form switches to a white pen for the exclamation mark below; the outlined
        // form keeps the pen in the symbol's colour.
        if (name.endsWith(QLatin1String("fill"))) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(tri);
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        } else {
            p.drawPath(tri);
        }
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17.5));
    } else if (name == QLatin1String("arrow.clockwise") || name == QLatin1String("arrow.triangle.2.circlepath")) {
        // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at 60 degrees and sweeps 300, which leaves a gap at the upper right; the
        // arrowhead sits at the arc's start.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(15, 2.5), QPointF(19, 5.5), QPointF(15.5, 9)}));
    } else if (name == QLatin1String("cloud")) {
        QPainterPath c;
        // Path arcs count in whole degrees, unlike drawArc(), and a negative sweep runs clockwise.
        // The three half circles form the left side, the top and the right side: the first begins
        // at (6, 19), the last ends at (18, 19), and closing the path draws the flat base between
        // them.
        c.moveTo(6, 19);
        c.arcTo(QRectF(1.5, 10, 9, 9), 270, -180);
        c.arcTo(QRectF(6, 4, 11, 11), 180, -180);
        c.arcTo(QRectF(13, 9, 10, 10), 90, -180);
        c.closeSubpath();
        p.drawPath(c);
    } else if (name == QLatin1String("pencil")) {
        // A slanted body with its point at the lower left.
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(QPolygonF({QPointF(7, 13.5), QPointF(15.5, 5), QPointF(19, 8.5), QPointF(10.5, 17),
                                 QPointF(4, 20)}));
        p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
    } else if (name == QLatin1String("trash")) {
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        p.drawPolyline(QPolygonF({QPointF(6, 7), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 7)}));
    } else if (name == QLatin1String("chevron.left")) {
        p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(7, 12), QPointF(15, 20)}));
    } else if (name == QLatin1String("chevron.right")) {
        p.drawPolyline(QPolygonF({QPointF(9, 4), QPointF(17, 12), QPointF(9, 20)}));
    } else if (name == QLatin1String("chevron.up.chevron.down")) {
        p.drawPolyline(QPolygonF({QPointF(7, 9), QPointF(12, 4), QPointF(17, 9)}));
        p.drawPolyline(QPolygonF({QPointF(7, 15), QPointF(12, 20), QPointF(17, 15)}));
    } else if (name == QLatin1String("arrow.right")) {
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawPolyline(QPolygonF({QPointF(14, 5), QPointF(21, 12), QPointF(14, 19)}));
    } else if (name.startsWith(QLatin1String("doc"))) {
        // Any name that begins with "doc" gets this page outline. "doc.badge.plus" adds a plus and
        // the others two lines of text, so a new "doc" name is drawn without a change here.
        QPainterPath d;
        d.moveTo(5, 2.5);
        d.lineTo(14, 2.5);
        d.lineTo(19, 7.5);
        d.lineTo(19, 21.5);
        d.lineTo(5, 21.5);
        d.closeSubpath();
        p.drawPath(d);
        if (name == QLatin1String("doc.badge.plus")) {
            p.drawLine(QPointF(12, 10), QPointF(12, 18));
            p.drawLine(QPointF(8, 14), QPointF(16, 14));
        } else {
            p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
            p.drawLine(QPointF(8.5, 16), QPointF(15.5, 16));
        }
    } else if (name == QLatin1String("arrow.triangle.merge")) {
        p.drawLine(QPointF(12, 12), QPointF(12, 21));
        p.drawLine(QPointF(5, 4), QPointF(12, 12));
        p.drawLine(QPointF(19, 4), QPointF(12, 12));
    } else if (name == QLatin1String("textformat.abc.dottedunderline")) {
        // The font size is in grid units too, because the painter's scale applies to text as well.
        const QFont f = Typography::font(11, Typography::FontWeight::bold);
        p.setFont(f);
        p.drawText(QRectF(0, 2, 24, 16), Qt::AlignCenter, QStringLiteral("abc"));
        p.setPen(QPen(color, 2, Qt::DotLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
    } else if (name == QLatin1String("play.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(21, 12), QPointF(6, 21)}));
    } else if (name == QLatin1String("wand.and.stars")) {
        p.drawLine(QPointF(4, 20), QPointF(16, 8));
        p.drawLine(QPointF(18, 2.5), QPointF(18, 7.5));
        p.drawLine(QPointF(15.5, 5), QPointF(20.5, 5));
        p.drawPoint(QPointF(8, 5));
        p.drawPoint(QPointF(20, 14));
    } else if (name == QLatin1String("quote.opening")) {
        const QFont f = Typography::font(22, Typography::FontWeight::bold);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("\u201C"));
    } else if (name == QLatin1String("text.viewfinder")) {
        // Each entry is a corner and the direction that leads inwards from it: {21, 3, -1, 1}
        // draws from (21, 3) to (16, 3) and to (21, 8).
        for (auto [x, y, dx, dy] : {std::array{3, 3, 1, 1}, {21, 3, -1, 1}, {3, 21, 1, -1}, {21, 21, -1, -1}}) {
            p.drawLine(QPointF(x, y), QPointF(x + 5 * dx, y));
            p.drawLine(QPointF(x, y), QPointF(x, y + 5 * dy));
        }
        p.drawLine(QPointF(8, 10), QPointF(16, 10));
        p.drawLine(QPointF(8, 14), QPointF(14, 14));
    } else if (name == QLatin1String("calendar") || name == QLatin1String("clock")) {
        if (name == QLatin1String("clock")) {
            p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
            p.drawPolyline(QPolygonF({QPointF(12, 6.5), QPointF(12, 12), QPointF(16, 14)}));
        } else {
            p.drawRoundedRect(QRectF(3, 4.5, 18, 16.5), 2.5, 2.5);
            p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
            p.drawLine(QPointF(8, 2.5), QPointF(8, 6));
            p.drawLine(QPointF(16, 2.5), QPointF(16, 6));
        }
    } else {
        // Up to here only the pen and brush were set and nothing was painted, so the caller can
        // turn to another source for the symbol.
        return false;
    }
    return true;
}
}  // namespace

// The size is in logical pixels and the pixmap holds twice as many each way: size 16 gives 32 by
// 32.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color) {
    const qreal dpr = 2.0;
    if (SymbolIcons::source(name) == SymbolIcons::Source::bundled)
        return QPixmap::fromImage(SymbolIcons::image(name, size, color, dpr));
    QPixmap pm(QSize(size, size) * dpr);
    // Set before the painter starts, so that it works in logical pixels. The scale further down
    // then maps the 24-unit grid onto the size: for 16 it is about 0.67, and a line ending at 21
    // ends at 14.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, so it is cleared before the symbol is drawn over it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    if (drawSymbol(p, name, color)) return pm;
    p.end();
    // The theme's icon, else the generic symbol.
    return QPixmap::fromImage(SymbolIcons::image(name, size, color, dpr));
}

// The colour is fixed in the pixmap. To recolour an icon, the button must be given a new one, as
// the pager buttons are on each rebuild.
QIcon symbol(const QString& name, int size, const QColor& color) { return QIcon(symbolPixmap(name, size, color)); }

QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    // Captures by value because it is kept for palette changes and runs again long after this
    // function has returned. The given colour is put through AppColors::current() on each run.
    const auto draw = [l, name, size, color] { l->setPixmap(symbolPixmap(name, size, AppColors::current(color))); };
    draw();
    WindowParts::whenPaletteChanges(l, draw);  // a text colour is drawn again in the new palette
    l->setFixedSize(size, size);
    l->setProperty("symbol", name);
    return l;
}

QFont uiFont(int pixelSize, QFont::Weight weight, bool italic) {
    QFont f = Typography::font(pixelSize, weight);
    f.setItalic(italic);
    return f;
}

QLabel* text(const QString& t, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(t, parent);
    l->setFont(uiFont(pixelSize, weight));
    // Without this QLabel guesses the format and could render a text as markup. A rule whose term
    // is "<b>" must show those three characters.
    l->setTextFormat(Qt::PlainText);
    AppColors::setTextColor(l, AppColors::asTextColor(color));
    return l;
}

// The caller names the horizontal padding first, but a style sheet wants the vertical one first,
// so the last two arguments change places: hPad 8 and vPad 3 give "padding: 3px 8px".
QLabel* chip(const QString& t, const QColor& color, int pixelSize, QFont::Weight weight, int hPad, int vPad,
             int radius, QWidget* parent) {
    auto* l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(uiFont(pixelSize, weight));
    l->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; padding: %3px %4px; }")
                         .arg(rgba(color, 0.1))
                         .arg(radius)
                         .arg(vPad)
                         .arg(hPad));
    // Maximum keeps the layout from stretching the chip beyond the width of its text, so the
    // tinted background fits closely around it.
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    AppColors::setTextColor(l, AppColors::accentText(color));
    return l;
}

namespace {
// A dialog button that shrinks to 95 % about its centre while held down.
class ModalButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Moving the origin to the centre, scaling and moving back shrinks the button evenly on all
    // sides: 100 by 40 is drawn as 95 by 38. Only the picture changes; the widget keeps its size,
    // so the layout and the clickable area stay put.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (isDown()) {
            const QPointF centre = QRectF(rect()).center();
            p.translate(centre);
            p.scale(0.95, 0.95);
            p.translate(-centre);
        }
        QStyleOptionButton option;
        // Fills in text, state and font from the button, so the style draws it as it would a
        // normal one, but through the scaled painter.
        initStyleOption(&option);
        style()->drawControl(QStyle::CE_PushButton, &option, &p, this);
    }
};

// The base of the two dialog buttons. bg goes into the style sheet as it is, so it must be a
// colour in that syntax, such as rgba() returns.
QPushButton* styled(const QString& title, const QColor& fg, const QString& bg, QWidget* parent) {
    auto* b = new ModalButton(title, parent);
    b->setFont(uiFont(13, QFont::Medium));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px;"
                                    " padding: 8px 20px; }")
                         .arg(bg));
    AppColors::setTextColor(b, fg);
    return b;
}
}  // namespace

QPushButton* primaryButton(const QString& title, QWidget* parent) {
    return styled(title, AppColors::onAccent(), rgba(AppColors::buttonFill(blue())), parent);
}
QPushButton* secondaryButton(const QString& title, QWidget* parent) {
    return styled(title, primaryText(), rgba(grey(), 0.2), parent);
}
// One colour serves twice: at a tenth of its strength as the fill, and as the accent text colour
// made from it. This is a plain QPushButton, so it does not shrink when pressed as the dialog
// buttons do.
QPushButton* tintedButton(const QString& title, const QColor& color, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFont(uiFont(13, QFont::Medium));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px;"
                                    " padding: 8px 16px; }")
                         .arg(rgba(color, 0.1)));
    AppColors::setTextColor(b, AppColors::accentText(color));
    return b;
}

// The button shows no words, so the tooltip is what explains it. The symbol's name is also kept as
// a property, since it cannot be read back from the icon.
QPushButton* iconButton(const QString& symbolName, int size, const QColor& color, const QString& tooltip,
                        QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setIcon(symbol(symbolName, size, color));
    b->setIconSize(QSize(size, size));
    b->setFlat(true);
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px; }"));
    b->setProperty("symbol", symbolName);
    return b;
}

// Call it before the dialog is shown, because changing the window flags hides a visible widget.
void makeSheet(QDialog* dialog, int width, int height) {
    dialog->setWindowFlags(SheetWindow::flags());
    // Blocks the window the sheet belongs to, while unrelated windows of the program stay usable.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFixedSize(width, height);
    // The dialog deletes itself once closed. It must be created with new, and a pointer kept to it
    // must cope with that, as a QPointer does.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
}

// The colour is kept because paintEvent() needs it for the background, while the symbol uses it at
// full strength. The expanding width lets cards side by side share a row, and the title wraps
// where its share is narrow.
StatCard::StatCard(const QString& title, const QString& value, const QString& icon, const QColor& color,
                   QWidget* parent)
    : QWidget(parent), color_(color) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 16, 8, 16);
    v->setSpacing(8);
    auto* sym = symbolLabel(icon, 24, color, this);
    v->addWidget(sym, 0, Qt::AlignHCenter);
    value_ = text(value, 22, QFont::Bold, primaryText(), this);
    value_->setAlignment(Qt::AlignCenter);
    value_->setObjectName(QStringLiteral("statValue"));
    v->addWidget(value_);
    title_ = text(title, 11, QFont::Normal, secondaryText(), this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    v->addWidget(title_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The labels are the only store of the value and the title, so what is read back is what is on
// screen.
void StatCard::setValue(const QString& value) { value_->setText(value); }
QString StatCard::value() const { return value_->text(); }
QString StatCard::title() const { return title_->text(); }

// Fills the card with a tenth of its colour. The pen is off, so the rounded shape gets no outline.
void StatCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = color_;
    bg.setAlphaF(0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// Adds the header to the given layout and returns the subtitle label, so a sheet can change that
// line later; the title cannot be reached this way.
QLabel* addSheetHeader(QDialog* sheet, QBoxLayout* into, const QString& title, const QString& subtitle) {
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(text(title, 22, QFont::Bold, primaryText(), sheet));
    QLabel* below = text(subtitle, 13, QFont::Normal, secondaryText(), sheet);
    titles->addWidget(below);
    header->addLayout(titles);
    header->addStretch(1);
    auto* close = new WindowParts::CloseButton(sheet);
    // Closing counts as rejecting, the same result as the Escape key, so a sheet need handle just
    // one way of being cancelled.
    QObject::connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    into->addLayout(header);
    return below;
}

// The object name is more than a label for lookups: the style sheets in show() select by
// "#progressLine", so both must change together.
ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("progressLine"));
    // A subclass of plain QWidget does not paint a style sheet background unless this is set. The
    // stretches at both ends of the row keep the symbol and the text centred.
    setAttribute(Qt::WA_StyledBackground);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(8);
    line->addStretch(1);
    symbol_ = new QLabel(this);
    line->addWidget(symbol_);
    text_ = text(QString(), 13, QFont::Normal, primaryText(), this);
    text_->setObjectName(QStringLiteral("progressText"));
    line->addWidget(text_);
    line->addStretch(1);
}

// Takes the place of QWidget::show() for this class: visibility follows from the state, and
// passing hidden is how the line is put away.
void ProgressLine::show(State state, const QString& message) {
    setVisible(state != State::hidden);
    const bool ok = state == State::success;
    setStyleSheet(ok ? QStringLiteral("#progressLine { background: rgba(40,167,69,0.1); border-radius: 8px; }")
                     : QStringLiteral("#progressLine { background: rgba(229,57,53,0.1); border-radius: 8px; }"));
    // A copy is changed and set back, since the label's palette cannot be edited in place. Both
    // branches set WindowText, the colour QLabel draws with, so nothing of the previous state's
    // colour remains.
    QPalette pal = text_->palette();
    if (state == State::working) {
        symbol_->setPixmap(symbolPixmap(QStringLiteral("arrow.clockwise"), 14, secondaryText()));
        pal.setColor(QPalette::WindowText, primaryText());
    } else {
        symbol_->setPixmap(ok ? symbolPixmap(QStringLiteral("checkmark.circle.fill"), 14, green())
                              : symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, red()));
        pal.setColor(QPalette::WindowText, ok ? AppColors::greenText() : AppColors::redText());
    }
    text_->setText(message);
    text_->setPalette(pal);
}

}  // namespace DictionaryWidgets
