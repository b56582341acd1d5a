/*
 * Draws a combo box's face, its open list and the menus of matching buttons from one set of
 * painters and size constants. showPopup() runs preparePopup() first, lets QComboBox open the
 * list, then moves the container so that the rows line up with the face. PopupRows turns model
 * entries and ListMenuStyle turns menu items into the same Row, which rowSize() measures and
 * paintRow() draws; the two must agree on paddings or text gets elided. The open_ flag, set by
 * showPopup() and cleared by hidePopup() or the event filter, only changes how the face is
 * painted.
 */
#include "model/DropDown.h"

#include "model/DesignTokens.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

DropDown::DropDown(QWidget* parent) : QComboBox(parent) {
    setFont(Typography::Style::settingsValue());
    AppColors::setTextColor(this, AppColors::primaryText());
    setCursor(Qt::PointingHandCursor);
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
}

// Measures the widest entry, not the current one, so the width stays put when the choice changes.
// Text 100 wide without icons gives 10 + 100 + 8 + 10 + 10 = 138, and a font 17 high gives 17 + 12
// = 29. One entry with an icon is enough to reserve icon room for all of them.
QSize DropDown::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    const int iconRoom = iconSize().width() + 6;
    bool icons = false;
    for (int i = 0; i < count() && !icons; ++i) icons = !itemIcon(i).isNull();
    return {kPadX + widest + (icons ? iconRoom : 0) + 8 + kChevron + kPadX,
            std::max(metrics.height(), kChevron) + 2 * kPadY};
}

// A layout may squeeze the control down to about three letters plus 38 pixels of padding and
// chevron; paintFace() then elides the text.
QSize DropDown::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {kPadX + metrics.horizontalAdvance(QStringLiteral("Mmm")) + 8 + kChevron + kPadX,
            std::max(metrics.height(), kChevron) + 2 * kPadY};
}


void DropDown::hidePopup() {
    QComboBox::hidePopup();
    open_ = false;
    update();
}

bool DropDown::eventFilter(QObject* watched, QEvent* event) {
    // A click elsewhere closes the popup window itself, without hidePopup().
    if (event->type() == QEvent::Hide && open_ && watched == view()->parentWidget()) {
        // preparePopup() installed this filter on the container. Testing open_ first skips a
        // repaint when the flag is already clear, and the event still goes on to QComboBox, whose
        // own filtering must keep working.
        open_ = false;
        update();
    }
    return QComboBox::eventFilter(watched, event);
}

void DropDown::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With nothing chosen the index is -1, so an empty icon is passed and the text starts at the
    // left padding.
    paintFace(p, *this, rect(), currentText(), currentIndex() >= 0 ? itemIcon(currentIndex()) : QIcon(), open_);
}

void DropDown::paintFace(QPainter& p, const QWidget& widget, const QRect& rect, const QString& text, const QIcon& icon,
                         bool down) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = widget.isEnabled();
    QPainterPath shape;
    // The half-pixel inset puts the one-pixel outline on pixel centres: a 100 wide rect is stroked
    // from 0.5 to 99.5, which keeps the hairline crisp and inside the widget.
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    QColor fill = AppColors::field();
    // An open face must differ from a closed one in both palettes, so a light field gets darker
    // (white 255 becomes about 236) and a dark one gets lighter (grey 30 becomes 39).
    if (down) fill = fill.lightness() > 128 ? fill.darker(108) : fill.lighter(130);
    p.fillPath(shape, fill);
    p.setPen(AppColors::separator());
    p.drawPath(shape);

    // Read from the Active group, so the text keeps its colour when the window loses focus.
    // ButtonText is one of the roles setTextColor() fills in the constructor.
    const QColor ink = enabled ? widget.palette().color(QPalette::Active, QPalette::ButtonText) : AppColors::disabledText();
    int x = rect.left() + kPadX;
    // Text stops 6 pixels before the chevron. sizeHint() reserves 8 there, which also covers
    // QRect::right() being one less than left plus width.
    const int right = rect.right() - kPadX - kChevron - 6;
    if (!icon.isNull()) {
        // Capped at 16 and shrunk on a low face: height 29 allows 21 and so gives 16, while height
        // 20 gives 12.
        const int side = std::min(16, rect.height() - 2 * kPadY + 4);
        icon.paint(&p, QRect(x, rect.center().y() - side / 2, side, side), Qt::AlignCenter,
                   enabled ? QIcon::Normal : QIcon::Disabled);
        x += side + 6;
    }
    p.setFont(widget.font());
    p.setPen(ink);
    // A face narrower than its paddings would give a negative width; zero leaves just the icon and
    // chevron.
    const QRect textRect(x, rect.top(), std::max(0, right - x), rect.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               widget.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));

    // The chevron: two strokes in the secondary colour.
    const QRectF c(rect.right() - kPadX - kChevron + 1, rect.center().y() - kChevron / 2.0 + 0.5, kChevron, kChevron);
    p.setPen(QPen(enabled ? AppColors::secondaryText() : AppColors::disabledText(), 1.5, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // In the 10 pixel square the strokes run from (1, 3.5) down to (5, 7) and up to (9, 3.5).
    p.drawPolyline(QPolygonF{QPointF(c.left() + 1, c.top() + c.height() * 0.35), QPointF(c.center().x(), c.top() + c.height() * 0.7),
                             QPointF(c.right() - 1, c.top() + c.height() * 0.35)});
    p.restore();
}

namespace {
// QComboBox::insertSeparator() marks its entries with this text in the accessible description
// role, so the test has to match it exactly.
bool isSeparator(const QModelIndex& index) {
    return index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

// The rows of the open list, in the tokens instead of the style's menu items.
class PopupRows : public QStyledItemDelegate {
public:
    // The combo is both parent and data source, so combo_ can't outlive it. Without Q_OBJECT the
    // class reports its base's name, which is why preparePopup() doesn't replace it at the next
    // opening.
    explicit PopupRows(QComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        DropDown::paintRow(*painter, option.rect, row(option, index));
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Goes through the same row() as paint(), so a font or icon set on an entry counts in its
        // size as well.
        return DropDown::rowSize(row(option, index), combo_->iconSize());
    }

    DropDown::Row row(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        DropDown::Row r;
        if (isSeparator(index)) {
            // The remaining fields keep their defaults, since rowSize() and paintRow() test for a
            // separator before they read anything else.
            r.separator = true;
            return r;
        }
        const Qt::ItemFlags flags = index.flags();
        const QVariant font = index.data(Qt::FontRole);
        r.text = index.data(Qt::DisplayRole).toString();
        r.icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        // An entry without a font of its own takes the combo's, the one the face uses, so the text
        // looks the same in both places.
        r.font = font.isValid() ? qvariant_cast<QFont>(font) : combo_->font();
        r.enabled = flags.testFlag(Qt::ItemIsEnabled);
        // A section's title: neither to pick nor to select, in a font of its own.
        r.header = !r.enabled && !flags.testFlag(Qt::ItemIsSelectable) && font.isValid();
        r.highlighted = r.enabled && option.state.testFlag(QStyle::State_Selected);
        // Follows the combo's current entry, not the row under the pointer. Comparing the parent
        // too keeps a row with the same number in another branch of a tree model from being
        // checked.
        r.chosen = index.row() == combo_->currentIndex() && index.parent() == combo_->rootModelIndex();
        r.direction = option.direction;
        return r;
    }

private:
    QComboBox* combo_;
};

// Paints the list's container (QComboBox's private popup frame) as the rounded panel.
class PopupPanel : public QObject {
public:
    // preparePopup() looks for a child of this name to tell whether a container already has its
    // panel.
    static constexpr QLatin1StringView kName{"dropDownListPanel"};
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast relies on the filter being installed on the popup container alone.
        auto* container = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint) {
            QPainter p(container);
            DropDown::paintPopupPanel(p, container->rect());
            // Swallowing the event keeps the frame from painting over the panel. The list inside
            // is a separate widget and still gets its own paint events.
            return true;
        }
        // The mask has to follow the new size, or a list that grew would be clipped to the old
        // outline. The event is passed on so that the layout still runs.
        if (event->type() == QEvent::Resize) shape(container, static_cast<QResizeEvent*>(event)->size());
        return false;
    }

public:
    // With a compositing manager the panel's own antialiased corners show; without one the
    // corners are cut away, since transparent pixels would show black.
    static void shape(QWidget* container, const QSize& size) {
        if (container->testAttribute(Qt::WA_TranslucentBackground)) return;
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), DropDown::kPopupRadius, DropDown::kPopupRadius);
        container->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

bool compositing() {
    // A platform without screen geometry counts as not compositing, so corners are cut by a mask
    // instead of relying on transparency.
    const ScreenGeometry* screen = Platform::shared().screenGeometry;
    return screen && screen->isCompositing();
}

// The menus of the buttons in the drop-down look, drawn as the open list: the panel, the
// rows, nothing of the style's own frame and margins.
class ListMenuStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelMenu) return DropDown::paintPopupPanel(*painter, option->rect);
        // The panel primitive has already drawn the hairline; a frame from the base style would
        // double it.
        if (element == PE_FrameMenu) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // These areas lie on the panel, which is already painted, so filling them again would
        // cover its colour and rounded edge.
        if (element == CE_MenuEmptyArea || element == CE_MenuHMargin || element == CE_MenuVMargin) return;
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option); item && element == CE_MenuItem)
            return DropDown::paintRow(*painter, item->rect, row(*item));
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        // The size the menu proposes is ignored, because it's worked out for the base style's item
        // layout. The 16 pixel icon matches the cap in paintRow().
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option); item && type == CT_MenuItem)
            return DropDown::rowSize(row(*item), QSize(16, 16));
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        // Panel width and margin add up to the list's padding: 1 + (5 - 1) = 5.
        case PM_MenuPanelWidth: return 1;
        case PM_MenuHMargin:
        case PM_MenuVMargin: return DropDown::kPopupPad - 1;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Menu_Mask) {
            // Without a compositing manager, the corners cut away (see PopupPanel::shape).
            auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returned);
            // Returning 0 tells the menu to set no mask, as the translucent background already
            // shows the antialiased corners.
            if (!mask || !option || (widget && widget->testAttribute(Qt::WA_TranslucentBackground))) return 0;
            QPainterPath path;
            path.addRoundedRect(QRectF(option->rect), DropDown::kPopupRadius, DropDown::kPopupRadius);
            mask->region = QRegion(path.toFillPolygon().toPolygon());
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    static DropDown::Row row(const QStyleOptionMenuItem& item) {
        DropDown::Row r;
        if (item.menuItemType == QStyleOptionMenuItem::Separator) {
            r.separator = true;
            return r;
        }
        // The entry's text without its shortcut and mnemonic marks.
        const QString text = item.text.section(QLatin1Char('\t'), 0, 0);
        // A marker is dropped and the character after it kept: "&Open" gives "Open" and "A && B"
        // gives "A & B". A lone marker at the very end stays, as nothing follows it.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
            r.text += text.at(i);
        }
        r.icon = item.icon;
        r.font = item.font;
        r.enabled = item.state.testFlag(State_Enabled);
        r.highlighted = r.enabled && item.state.testFlag(State_Selected);
        // A plain entry may carry a stale checked value, so the check type is tested first.
        r.chosen = item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked;
        r.direction = item.direction;
        return r;
    }
};

}  // namespace

// Has to run before QComboBox::showPopup(), which sizes the list from the delegate, margins and
// minimum width set here. It runs at each opening, so every step either replaces its earlier
// result or checks that it hasn't been done yet.
void DropDown::preparePopup() {
    QAbstractItemView* list = view();
    QWidget* container = list->parentWidget();
    if (!container) return;
    // Only in place of QComboBox's own rows: a pane that draws its entries itself (two lines,
    // an example under each) keeps its delegate, on the panel and in the selection colours.
    if (const QByteArray kind = itemDelegate()->metaObject()->className();
        kind == "QComboMenuDelegate" || kind == "QComboBoxDelegate")
        setItemDelegate(new PopupRows(this));
    // The panel and both filters are added once per container; repeating this would stack filters.
    // The panel is the container's child and goes with it.
    if (!container->findChild<QObject*>(PopupPanel::kName, Qt::FindDirectChildrenOnly)) {
        auto* panel = new PopupPanel(container);
        panel->setObjectName(PopupPanel::kName);
        container->installEventFilter(panel);
        container->installEventFilter(this);
        // Translucency must be chosen before the native window exists, so a container already
        // created keeps its opaque background and gets the mask.
        if (!container->testAttribute(Qt::WA_WState_Created) && compositing())
            container->setAttribute(Qt::WA_TranslucentBackground);
    }
    // Taken afresh at every opening: the combo hands the container the menu palette on
    // every palette change, and the style's frame comes back with every style change.
    QPalette palette = list->palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, AppColors::field());
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(role, AppColors::primaryText());
    // PopupRows takes its colours straight from the tokens; these roles serve the delegates that
    // panes keep for themselves.
    palette.setColor(QPalette::Highlight, AppColors::selectionFill());
    palette.setColor(QPalette::HighlightedText, AppColors::selectionText());
    container->setPalette(palette);
    list->setPalette(palette);
    if (auto* frame = qobject_cast<QFrame*>(container)) frame->setFrameStyle(QFrame::NoFrame);
    container->setContentsMargins(kPopupPad, kPopupPad, kPopupPad, kPopupPad);

    // Wide enough for every row, and for the face it opens over with the rows' text set
    // where the face's text stands.
    int widest = 0;
    // A cast by dynamic_cast, since qobject_cast needs Q_OBJECT. With another delegate widest
    // stays 0 and the width below follows the face alone.
    if (auto* rows = dynamic_cast<PopupRows*>(itemDelegate())) {
        QStyleOptionViewItem option;
        option.initFrom(list);
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, rows->sizeHint(option, model()->index(i, modelColumn(), rootModelIndex())).width());
    }
    // Row text starts 5 + 24 = 29 pixels into the panel and face text 10 pixels into the face, so
    // the panel must begin 19 further left. Adding the same 19 to the width keeps the far edges
    // level: a 138 wide face gets a panel of at least 157.
    const int shift = kPopupPad + kRowTextX - kPadX;
    container->setMinimumWidth(std::max(widest + 2 * kPopupPad, width() + shift));
}

void DropDown::showPopup() {
    open_ = true;
    update();
    preparePopup();
    QComboBox::showPopup();
    QWidget* container = view()->parentWidget();
    // If no list came up there is nothing to shape or place.
    if (!container || !container->isVisible()) return;
    // A container reopened at an unchanged size gets no resize event, so the mask is set here too.
    PopupPanel::shape(container, container->size());

    // The rows' text under the face's text, and where the list opens over the face (the
    // style's menu-like popup), the chosen row on the face.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QPoint to = container->pos();
    const int shift = kPopupPad + kRowTextX - kPadX;
    // Starts from the place QComboBox chose and shifts towards the side where the rows' text
    // begins.
    to.rx() += layoutDirection() == Qt::RightToLeft ? shift : -shift;
    if (style()->styleHint(QStyle::SH_ComboBox_Popup, &option, this) && view()->currentIndex().isValid()) {
        const QRect row = view()->visualRect(view()->currentIndex());
        const int rowCentre = view()->viewport()->mapTo(container, row.center()).y() + container->y();
        // Both centres are in screen coordinates: with the face at 300 and the chosen row at 340
        // the list moves up by 40.
        to.ry() += mapToGlobal(rect().center()).y() - rowCentre;
    }
    if (const QScreen* screen = this->screen(); screen && !window()->testAttribute(Qt::WA_DontShowOnScreen)) {
        const QRect room = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919 a 200
        // wide list goes no further than 1720. The inner max keeps the upper bound from falling
        // below the lower one, which std::clamp requires; a list larger than the screen sticks to
        // the left and top.
        to.setX(std::clamp(to.x(), room.left(), std::max(room.left(), room.right() + 1 - container->width())));
        to.setY(std::clamp(to.y(), room.top(), std::max(room.top(), room.bottom() + 1 - container->height())));
    }
    container->move(to);
}

void DropDown::dressMenu(QMenu* menu) {
    // One style serves all dressed menus, because QWidget::setStyle() takes no ownership. The
    // application owns it, and the QPointer turns null when it's destroyed, so a later call makes
    // a new one.
    static QPointer<ListMenuStyle> style;
    if (!style) {
        style = new ListMenuStyle;
        style->setParent(qApp);
    }
    menu->setStyle(style);
    menu->setFont(Typography::Style::settingsValue());
    // Same condition as for the list's container: the attribute only works if set before the
    // menu's native window is created.
    if (!menu->testAttribute(Qt::WA_WState_Created) && compositing()) menu->setAttribute(Qt::WA_TranslucentBackground);
}

void DropDown::paintPopupPanel(QPainter& p, const QRect& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Pixels outside the rounded shape are left untouched; the mask or the translucent background
    // deals with them.
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kPopupRadius, kPopupRadius);
    p.fillPath(shape, AppColors::field());
    p.setPen(AppColors::separator());
    p.drawPath(shape);
    p.restore();
}

QSize DropDown::rowSize(const Row& row, const QSize& iconSize) {
    // A separator asks for 16 by 9 pixels and leaves the list's width to the text rows.
    if (row.separator) return {2 * kRowPadX, kSeparatorHeight};
    const QFontMetricsF metrics(row.font);
    const bool icon = !row.icon.isNull();
    // The text's whole width, fractions rounded up: eliding goes by the exact width.
    const int text = int(std::ceil(metrics.horizontalAdvance(row.text)));
    // Text 80.3 wide counts as 81, so a row without an icon is 24 + 81 + 8 = 113 wide. The check's
    // column is always included, which keeps texts aligned whether or not a row is chosen.
    return {kRowTextX + (icon ? iconSize.width() + 6 : 0) + text + kRowPadX,
            std::max(int(std::ceil(metrics.height())), icon ? iconSize.height() : 0) + 2 * kRowPadY};
}

void DropDown::paintRow(QPainter& p, const QRect& rect, const Row& row) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Laid out left to right, then mirrored for a right-to-left list.
    const auto place = [&](const QRect& r) { return QStyle::visualRect(row.direction, rect, r); };
    if (row.separator) {
        // One pixel high at the row's middle and inset on both sides, so it needs no mirroring.
        p.fillRect(QRect(rect.left() + kRowPadX, rect.center().y(), std::max(0, rect.width() - 2 * kRowPadX), 1),
                   AppColors::separator());
        p.restore();
        return;
    }
    // The header test comes first because headers are disabled too and would otherwise get the
    // disabled colour.
    QColor ink = row.header ? AppColors::secondaryText() : row.enabled ? AppColors::primaryText() : AppColors::disabledText();
    if (row.highlighted) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect), kRowRadius, kRowRadius);
        p.fillPath(shape, AppColors::selectionFill());
        // Replaces the colour before the check and the text are drawn, so both stay readable on
        // the selection fill.
        ink = AppColors::selectionText();
    }
    if (row.chosen && !row.header) {
        // The check's square is mirrored to the other side for right-to-left rows, and at() flips
        // the stroke inside it as well. From left to right with the square at x = 8, the points
        // fall at 8.5, 11.8 and 17.5.
        const QRectF c = place(QRect(rect.left() + kRowPadX, rect.center().y() - kCheck / 2, kCheck, kCheck));
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const bool mirrored = row.direction == Qt::RightToLeft;
        const auto at = [&](qreal fx, qreal fy) {
            return QPointF(mirrored ? c.right() - fx * c.width() : c.left() + fx * c.width(), c.top() + fy * c.height());
        };
        p.drawPolyline(QPolygonF{at(0.05, 0.55), at(0.38, 0.88), at(0.95, 0.15)});
    }
    int x = rect.left() + kRowTextX;
    if (!row.icon.isNull()) {
        const int side = std::min(16, rect.height() - 2 * kRowPadY + 2);
        row.icon.paint(&p, place(QRect(x, rect.center().y() - side / 2, side, side)), Qt::AlignCenter,
                       row.enabled ? QIcon::Normal : QIcon::Disabled);
        x += side + 6;
    }
    // Uses left plus width, since right() would come out one pixel short. A row 113 wide leaves
    // exactly the 81 that rowSize() counted, so nothing is elided until the row is narrower than
    // it asked for.
    const QRect text = place(QRect(x, rect.top(), std::max(0, rect.left() + rect.width() - kRowPadX - x), rect.height()));
    p.setFont(row.font);
    p.setPen(ink);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(row.font).elidedText(row.text, Qt::ElideRight, text.width()));
    p.restore();
}
