/*
 * Small building blocks that the panes put together: text lookup, labels, and widgets that paint
 * themselves. The painted widgets keep their symbol, colours and sizes as members; a setter
 * changes these and calls update(), and paintEvent() reads them at the next repaint. Badge and
 * FlatButton are composed from SymbolMark and label(), so the symbol and text drawing exists once.
 * Text passed to the widgets is shown as given, so callers translate it first with text().
 */
#include "settings/ProcessingPaneParts.h"

#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

namespace PaneParts {

// badgeText() compares against this value, so a badge gets the blue text token only when its
// colour equals this one exactly.
QColor accent() { return colorFromHex(QStringLiteral("4472E0")); }

// Reads the literal as UTF-8, so keys may hold characters outside ASCII, then goes through the
// QString overload.
QString text(const char* literal) { return text(QString::fromUtf8(literal)); }
QString text(const QString& key) { return LocalizationService::shared().localizedString(key); }

// The match is exact and case-sensitive: "Custom" is looked up, while "custom" or "Work" comes
// back unchanged.
QString styleGroupTitle(const QString& group) { return group == QLatin1String("Custom") ? text(group) : group; }

QLabel* label(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // QLabel guesses the format by default; with this, a name such as "<b>x</b>" is shown letter
    // for letter.
    l->setTextFormat(Qt::PlainText);
    l->setFont(Typography::font(size, weight));
    AppColors::setTextColor(l, color);
    return l;
}

SymbolMark::SymbolMark(QString symbol, int size, QColor color, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), size_(size), color_(std::move(color)) {
    // Fixed, so a layout cannot stretch the mark beyond the square that paintEvent() fills.
    setFixedSize(size, size);
}

void SymbolMark::set(const QString& symbol, const QColor& color) {
    symbol_ = symbol;
    color_ = color;
    update();
}

void SymbolMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    // The image is requested for the screen's pixel ratio but drawn into a rectangle in logical
    // units, so it keeps its size on dense screens. The colour is resolved at each paint, which
    // lets it follow the palette.
    p.drawImage(QRectF(0, 0, size_, size_), SymbolIcons::image(symbol_, size_, AppColors::current(color_), ratio));
}

// The insets are only stored. The card sets no layout itself, so whoever adds the content has to
// apply inset() to that layout.
Card::Card(QWidget* parent, int horizontal, int vertical, qreal radius)
    : QWidget(parent), radius_(radius), inset_(horizontal, vertical, horizontal, vertical) {}

void Card::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void Card::setBorder(const QColor& border) {
    border_ = border;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An invalid colour means "not set": no border line here, and the palette's field colour for
    // the fill below.
    p.setPen(border_.isValid() ? QPen(AppColors::current(border_), 1) : QPen(Qt::NoPen));
    p.setBrush(fill_.isValid() ? AppColors::current(fill_) : AppColors::field());
    // The half-unit inset centres the 1-wide pen inside the widget. A card 100 wide is drawn from
    // 0.5 to 99.5, so the line covers 0 to 1 and 99 to 100 instead of being clipped at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

namespace {
// The panes' accent reads as the blue text token; the other accents as their own.
QColor badgeText(const QColor& color) { return color == accent() ? AppColors::blueText() : AppColors::accentText(color); }
}  // namespace

Badge::Badge(const QString& text, QColor color, qreal fillOpacity, QWidget* parent, qreal textSize)
    : QWidget(parent), color_(std::move(color)), fillOpacity_(fillOpacity) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    symbol_ = new SymbolMark(QString(), int(textSize), color_, this);
    // A new badge has text only. A hidden widget takes no room in the layout, so the text starts
    // at the left margin until set() supplies a symbol.
    symbol_->hide();
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    text_ = label(text, textSize, Typography::FontWeight::medium, badgeText(color_), this);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Replaces symbol, text and colour together; an empty symbol hides the mark again. The fill
// opacity stays as given to the constructor.
void Badge::set(const QString& symbol, const QString& text, const QColor& color) {
    color_ = color;
    symbol_->set(symbol, badgeText(color));
    symbol_->setVisible(!symbol.isEmpty());
    text_->setText(text);
    AppColors::setTextColor(text_, badgeText(color));
    update();
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    // Applied to a copy, so color_ stays opaque and repeated paints do not fade it further.
    fill.setAlphaF(fillOpacity_);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
}

FlatButton::FlatButton(const QString& symbol, const QString& text, QColor color, qreal textSize, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    // The mark is two units larger than the text, with the text size cut to a whole number first:
    // 11.5 gives 13. An empty symbol adds no widget, so no gap is left before the text.
    if (!symbol.isEmpty()) row->addWidget(new SymbolMark(symbol, int(textSize) + 2, color, this), 0, Qt::AlignVCenter);
    text_ = label(text, textSize, Typography::FontWeight::regular, AppColors::accentText(color), this);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
    // Needed for keyPressEvent(): a plain QWidget takes no keyboard focus by default.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

// Fires on release, not on press, and only inside the button, so dragging off before letting go
// cancels the click.
void FlatButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void FlatButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        emit clicked();
        return;
    }
    // Other keys go to the base class, which ignores them, so a parent can still handle them.
    QWidget::keyPressEvent(event);
}

void addSectionHeader(QComboBox* box, const QString& title) {
    box->addItem(title);
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model())) {
        // The row just added is the last one: with three items before it, count() is 4 and the
        // header is row 3. The cast succeeds for a combo box's default model; with another kind of
        // model the row stays an ordinary item.
        QStandardItem* item = model->item(box->count() - 1);
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        QFont f = Typography::font(11, Typography::FontWeight::semibold);
        item->setFont(f);
    }
}

}  // namespace PaneParts
