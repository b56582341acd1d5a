/*
 * Lays out one toast at a fixed width and works out its height from the text. The constructor
 * builds both forms of the message, a two-line label and a scroll area with the whole text, and
 * setExpanded() swaps which one is visible before fitHeight() measures again. Resizes after
 * construction reach the owner through resizeEvent() and onSizeChange, so the window can follow.
 * Closing, hovering and the action are handed to the callbacks in `in_`; the view itself changes
 * only its own look. refreshAction() draws the button from isCopied_, so the flag has to change
 * before it is called.
 */
#include "notify/NotificationToastView.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "notify/PermissionRow.h"
#include "platform/Clock.h"

#include <QAbstractButton>
#include <QFile>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {
const QString kAppIcon = QStringLiteral(":/Wispertail_Wispertail.bundle/Assets/Icons/wispertail.svg");

// The small round button that expands a long message (the close is the shared one).
class RoundSymbolButton : public QAbstractButton {
public:
    RoundSymbolButton(QString symbol, int diameter, QColor circle, QWidget* parent)
        : QAbstractButton(parent), symbol_(std::move(symbol)), circle_(circle) {
        setFixedSize(diameter, diameter);
        setCursor(Qt::PointingHandCursor);
    }
    void setTurned(bool turned) {
        turned_ = turned;
        update();
    }
    void setOpacity(double opacity) {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::current(circle_));
        p.drawEllipse(QRectF(rect()));
        // The inset is 28 % a side: at a diameter of 22 that is 6.16, which leaves a box 9.68 wide
        // centred on y 11. The ends of the line then lie at y 9 and the tip at 13; turned, the two
        // values swap.
        const QRectF box = QRectF(rect()).adjusted(width() * 0.28, height() * 0.28, -width() * 0.28, -height() * 0.28);
        p.setPen(QPen(PermissionLook::secondaryText(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The chevron, pointing down; turned: up.
        const double y0 = box.center().y() + (turned_ ? 2 : -2), y1 = box.center().y() + (turned_ ? -2 : 2);
        p.drawPolyline(QPolygonF{QPointF(box.left(), y0), QPointF(box.center().x(), y1), QPointF(box.right(), y0)});
    }

private:
    QString symbol_;
    QColor circle_;
    bool turned_ = false;
    double opacity_ = 1.0;
};

// A wrapped label that shows at most `maxLines` lines and ends the last one in an
// ellipsis when there is more. Its text stays the whole message.
class ClampedLabel : public QLabel {
public:
    ClampedLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(maxLines) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        const QFontMetricsF metrics(font());
        QString laidOut = text();
        // QTextLayout breaks lines at the Unicode line separator, not at '\n'. The swap is one
        // character for one, so positions in `laidOut` match those in the message.
        laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(laidOut, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = area.top();
        for (int i = 0; i < maxLines_; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(area.width());
            const bool last = i == maxLines_ - 1;
            const int end = line.textStart() + line.textLength();
            // Text left over after the last allowed line: everything from the start of this line
            // is joined into one line and cut to the width. With two lines, "A\nB\nC" shows "A"
            // and then "B C"; an ellipsis appears only if the joined rest is too wide. A message
            // that ends within the last line is drawn as laid out.
            if (last && end < laidOut.size()) {
                QString rest = laidOut.mid(line.textStart());
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                const QString elided = metrics.elidedText(rest.simplified(), Qt::ElideRight, area.width());
                // drawText() takes the baseline, while line.draw() below takes the top of the
                // line, hence the added ascent.
                p.drawText(QPointF(area.left(), y + metrics.ascent()), elided);
                break;
            }
            line.setPosition(QPointF(0, 0));
            line.draw(&p, QPointF(area.left(), y));
            y += metrics.lineSpacing();
        }
        layout.endLayout();
    }

private:
    int maxLines_;
};

// The format is set before the text, so a message holding tags is shown literally and not detected
// as rich text. With `maxLines` 0 the label is an ordinary QLabel that does not clamp. The colour
// goes into the palette because ClampedLabel paints with WindowText.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                   int maxLines = 0) {
    auto* l = maxLines > 0 ? new ClampedLabel(maxLines, parent) : new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// Replaces the colour's alpha, from 0 to 1, instead of multiplying it; the caller's colour is
// untouched because `c` is a copy.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}
}  // namespace

// Values follow the field order of Metrics. textWidth() and fitHeight() read the same table, so a
// width changed here carries through to wrapping and height.
NotificationToastView::Metrics NotificationToastView::metrics(Style style) {
    if (style == Style::large) return {420, 18, 54, 16, QFont::Bold, 14};
    return {340, 14, 42, 15, QFont::DemiBold, 13};
}

// What is left for the texts after both margins, the icon, the two gaps of 12 and the close button
// of 20. Compact: 340 - 28 - 42 - 44 = 226; large: 420 - 36 - 54 - 44 = 286. The row spacing and
// the close button's size in the constructor must agree with these numbers.
int NotificationToastView::textWidth() const {
    const Metrics m = metrics(in_.style);
    return m.width - 2 * m.margin - m.icon - 12 - 12 - 20;
}

NotificationToastView::NotificationToastView(Inputs inputs, Clock* clock, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), clock_(clock) {
    setObjectName(QStringLiteral("NotificationToastView"));
    setAttribute(Qt::WA_Hover);
    const Metrics m = metrics(in_.style);
    setFixedWidth(m.width);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(m.margin, m.margin, m.margin, m.margin);
    row->setSpacing(12);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("toastIcon"));
    icon->setFixedSize(m.icon, m.icon);
    QIcon image;
    // No name, an empty name and a name without a symbol in the resources all end at the
    // application icon.
    if (in_.iconName && !in_.iconName->isEmpty()) {
        const QString symbol = QStringLiteral(":/Wispertail_Wispertail.bundle/Assets/Symbols/") + *in_.iconName +
                               QStringLiteral(".svg");
        if (QFile::exists(symbol)) image = QIcon(symbol);
    }
    if (image.isNull()) image = QIcon(kAppIcon);
    icon->setPixmap(image.pixmap(QSize(m.icon, m.icon), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    const int width = textWidth();
    if (in_.title && !in_.title->isEmpty()) {
        title_ = plainLabel(*in_.title, PermissionLook::font(m.titleSize, m.titleWeight), PermissionLook::primaryText(),
                            this);
        title_->setObjectName(QStringLiteral("toastTitle"));
        title_->setFixedWidth(width);
        column->addWidget(title_);
    }
    const QFont messageFont = PermissionLook::font(m.messageSize);
    message_ = plainLabel(in_.message, messageFont, PermissionLook::secondaryText(), this, 2);
    message_->setObjectName(QStringLiteral("toastMessage"));
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setFixedWidth(width);
    // ClampedLabel changes only the painting, so this is the height of the whole message. It needs
    // word wrap and the font set first. The label itself gets two lines at most, while
    // `fullHeight` later decides whether there is anything to expand.
    const int fullHeight = message_->heightForWidth(width);
    const int twoLines = std::min(fullHeight, QFontMetrics(messageFont).lineSpacing() * 2);
    message_->setFixedHeight(twoLines);
    column->addWidget(message_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("toastScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    fullMessage_ = plainLabel(in_.message, messageFont, PermissionLook::secondaryText(), scroll_);
    fullMessage_->setWordWrap(true);
    // The text is 12 narrower than the scroll area, which leaves room for the vertical bar. It
    // therefore wraps differently from the short label and needs its own height: 214 wide in the
    // compact style, against 226.
    fullMessage_->setFixedWidth(width - 12);
    fullMessage_->setFixedHeight(fullMessage_->heightForWidth(width - 12));
    scroll_->setWidget(fullMessage_);
    scroll_->setFixedWidth(width);
    // A short text gets exactly its height; a text of 400 gets 250 and scrolls.
    scroll_->setFixedHeight(std::min(fullMessage_->height(), kMaxExpandedHeight));
    scroll_->hide();
    column->addWidget(scroll_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    if (in_.actionButtonTitle) {
        action_ = new PermissionButton(*in_.actionButtonTitle, {}, this);
        action_->setObjectName(QStringLiteral("toastAction"));
        connect(action_, &QAbstractButton::clicked, this, &NotificationToastView::pressAction);
        refreshAction();
        buttons->addWidget(action_);
    }
    // Measured in pixels, not lines: a message 38 high gets no button, one of 39 does. Without the
    // button setExpanded() does nothing.
    if (fullHeight > kExpandThreshold) {
        auto* expand = new RoundSymbolButton(QStringLiteral("chevron"), 22, withAlpha(PermissionLook::primaryText(), 0.06),
                                             this);
        expand->setObjectName(QStringLiteral("toastExpand"));
        expand->setToolTip(QStringLiteral("Expand"));
        connect(expand, &QAbstractButton::clicked, this, [this] { setExpanded(!isExpanded_); });
        expand_ = expand;
        buttons->addWidget(expand_);
    }
    buttons->addStretch(1);
    if (action_ || expand_) column->addLayout(buttons);
    else delete buttons;  // never given to a parent
    row->addLayout(column);
    row->addStretch(1);

    auto* close = new WindowParts::CloseButton(this, 20, WindowParts::CloseButton::Form::tinted);
    close->setObjectName(QStringLiteral("toastClose"));
    // Faded out and not hidden, so the layout keeps its place and the texts do not shift when the
    // pointer arrives.
    close->setOpacity(0.0);
    close_ = close;
    // Only reports the press; taking the toast away is up to the owner.
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (in_.onClose) in_.onClose();
    });
    row->addWidget(close_, 0, Qt::AlignTop);
    fitHeight();
    // Resizes before this point are not reported, so the owner does not hear of a half-built
    // layout.
    sized_ = true;
}

// The cast relies on the constructor storing only a PermissionButton in action_, and the title is
// present whenever that button exists. Text and look are set before sizeHint() is asked, since the
// fixed size is taken from it. While copied the width is at least 60: a hint of 48 becomes 60, one
// of 75 stays.
void NotificationToastView::refreshAction() {
    if (!action_) return;
    auto* button = static_cast<PermissionButton*>(action_);
    PermissionButton::Look look{isCopied_ ? PermissionLook::green() : PermissionLook::blue(), Qt::white, QColor(), 6,
                                10, 4, PermissionLook::font(12, QFont::Medium), QString(), false};
    button->setText(isCopied_ ? QStringLiteral("✓ Copied") : *in_.actionButtonTitle);
    button->setLook(look);
    button->setMinimumWidth(isCopied_ ? 60 : 0);
    button->setFixedSize(button->sizeHint().expandedTo(QSize(isCopied_ ? 60 : 0, 0)));
}

void NotificationToastView::pressAction() {
    // "Copied" only when something was copied.
    if (!in_.onAction || !in_.onAction()) return;
    isCopied_ = true;
    refreshAction();
    // Without a clock nothing resets the flag and the confirmation stays.
    if (!clock_) return;
    // The toast may be gone before the two seconds are over; the guarded pointer is then null and
    // the callback does nothing.
    QPointer<NotificationToastView> self(this);
    clock_->singleShot(kCopiedMs, this, [self] {
        if (!self) return;
        self->isCopied_ = false;
        self->refreshAction();
    });
}

void NotificationToastView::fitHeight() {
    // The height the content needs at the fixed width; the window follows it
    // (a window's own fitting would cap it at a share of the screen).
    QLayout* column = layout();
    // Drops the cached size hints, so the sum counts the message form that is visible now.
    column->invalidate();
    const int width = metrics(in_.style).width;
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height());
}

// Visibility changes before fitHeight() because a layout leaves hidden widgets out of its height.
// Repeating the current state returns early, without a new measurement.
void NotificationToastView::setExpanded(bool expanded) {
    if (expanded == isExpanded_ || !expand_) return;
    isExpanded_ = expanded;
    message_->setVisible(!expanded);
    scroll_->setVisible(expanded);
    static_cast<RoundSymbolButton*>(expand_)->setTurned(expanded);
    expand_->setToolTip(expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    fitHeight();
}

QPainterPath NotificationToastView::outline(QSize size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    return path;
}

void NotificationToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The 0.5 wide border is centred on the path, so an inset of 0.25 keeps its outer edge inside
    // the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), kCornerRadius, kCornerRadius);
    // Over a compositor the card lets a little of the desktop through; without one
    // every pixel must be opaque.
    p.fillPath(shape, withAlpha(palette().color(QPalette::Window), translucent_ ? 0.9 : 1.0));
    p.setPen(QPen(withAlpha(PermissionLook::primaryText(), 0.1), 0.5));
    p.drawPath(shape);
}

void NotificationToastView::setTranslucent(bool translucent) {
    if (translucent == translucent_) return;
    translucent_ = translucent;
    if (translucent) {
        // The widget owns its effect: installing one deletes the one before, and null removes it.
        // Blur 16 and offset 8 make the shadow reach 16 to the sides, 8 up and 24 down, the room
        // shadowMargins() asks for.
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor::fromRgbF(0, 0, 0, kShadowOpacity));
        shadow->setBlurRadius(kShadowRadius);
        shadow->setOffset(0, kShadowOffset);
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

// Moving on to a child, such as the close button, sends no leave event to this widget, so the
// button stays visible while the pointer is over it.
void NotificationToastView::enterEvent(QEnterEvent*) {
    isHovering_ = true;
    static_cast<WindowParts::CloseButton*>(close_)->setOpacity(1.0);
    if (in_.onHoverChanged) in_.onHoverChanged(true);
}

void NotificationToastView::leaveEvent(QEvent*) {
    isHovering_ = false;
    static_cast<WindowParts::CloseButton*>(close_)->setOpacity(0.0);
    if (in_.onHoverChanged) in_.onHoverChanged(false);
}

void NotificationToastView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (sized_ && in_.onSizeChange) in_.onSizeChange(size());
}
