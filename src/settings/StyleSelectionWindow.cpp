/*
 * Shows a floating list of the library's styles and reports at most one outcome each time it is
 * shown: a chosen style or a cancel. show() makes a new list view whose callbacks lead back into
 * finish(), which hides the window and then runs the caller's handler. The list paints its own
 * rows and turns mouse positions into row indexes, so painting, hit testing and scrolling rest on
 * the same fixed row height. finished_ keeps a choice and the loss of activation it causes from
 * both being reported.
 */
#include "settings/StyleSelectionWindow.h"

#include "app/SymbolIcons.h"
#include "catalogs/StyleManager.h"
#include "model/DesignTokens.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"
#include "settings/ProcessingPaneParts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace W = Typography::FontWeight;

StyleSelectionView::StyleSelectionView(StyleManager* styles, std::function<void(const Style&)> onSelect,
                                       std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), styles_(styles), onSelect_(std::move(onSelect)), onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("StyleSelectionView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    const QList<Style>& list = styles_->styles();
    // The highlight starts on the first style marked default, or on row 0 if none is.
    for (int i = 0; i < list.size(); ++i)
        if (list[i].isDefault) {
            selected_ = i;
            break;
        }
    // The list follows the library live; the highlight stays on a row that exists.
    connect(styles_, &StyleManager::stylesChanged, this, [this] {
        clamp();
        updateGeometry();
        update();
    });
}

// Keeps the index, not the style: with five rows and the last one highlighted, dropping to three
// moves selected_ from 4 to 2. An empty library gives 0, an index without a row, which is why
// Return checks the count.
void StyleSelectionView::clamp() {
    const int count = int(styles_->styles().size());
    selected_ = std::clamp(selected_, 0, std::max(0, count - 1));
}

QSize StyleSelectionView::sizeHint() const { return {StyleSelectionWindow::kWidth, int(styles_->styles().size()) * kRowHeight}; }

// No minimum width, so the scroll area can fit the view to its viewport, also when a scroll bar
// takes part of it.
QSize StyleSelectionView::minimumSizeHint() const { return {0, int(styles_->styles().size()) * kRowHeight}; }

int StyleSelectionView::rowAt(const QPoint& point) const {
    const int row = point.y() / kRowHeight;
    // Division rounds toward zero, so y = -10 gives row 0 and needs the test on y itself; y = 43
    // is row 0 and y = 44 is row 1.
    if (point.y() < 0 || row >= styles_->styles().size()) return -1;
    return row;
}

void StyleSelectionView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<Style>& list = styles_->styles();
    for (int i = 0; i < list.size(); ++i) {
        const QRect row(0, i * kRowHeight, width(), kRowHeight);
        if (i == selected_) {
            QColor fill = PaneParts::accent();
            fill.setAlphaF(0.2);
            p.fillRect(row, fill);
        }
        // In a row 44 high this leaves 28: the name takes 16 from y = 8, the instruction the other
        // 12 from y = 24, ending at 36.
        const QRect inner = row.adjusted(12, 8, -12, -8);
        const int star = list[i].isDefault ? 16 : 0;
        p.setFont(Typography::font(13, i == selected_ ? W::bold : W::regular));
        p.setPen(AppColors::primaryText());
        const QRect nameRect(inner.left(), inner.top(), inner.width() - star, inner.height() / 2 + 2);
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(list[i].name, Qt::ElideRight, nameRect.width()));
        p.setFont(Typography::font(11));
        p.setPen(AppColors::secondaryText());
        const QRect instructionRect(inner.left(), inner.top() + inner.height() / 2 + 2, inner.width() - star,
                                    inner.height() / 2 - 2);
        // simplified() folds line breaks into spaces, so an instruction of several lines is drawn
        // as one.
        p.drawText(instructionRect, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(list[i].instruction.simplified(), Qt::ElideRight, instructionRect.width()));
        if (star)
            p.drawImage(QRect(inner.right() - 11, row.center().y() - 6, 12, 12),
                        SymbolIcons::image(QStringLiteral("star.fill"), 12, AppColors::orange(), devicePixelRatioF()));
    }
}

void StyleSelectionView::keyPressEvent(QKeyEvent* event) {
    const int count = int(styles_->styles().size());
    switch (event->key()) {
    case Qt::Key_Return:
        // Only a row that exists can be chosen.
        if (selected_ >= 0 && selected_ < count && onSelect_) onSelect_(styles_->styles()[selected_]);
        return;
    case Qt::Key_Escape:
        if (onCancel_) onCancel_();
        return;
    case Qt::Key_Down:
        if (selected_ < count - 1) ++selected_;
        update();
        emit highlightMoved(selected_);
        return;
    case Qt::Key_Up:
        if (selected_ >= 1) --selected_;
        update();
        emit highlightMoved(selected_);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Hovering moves the highlight without highlightMoved, so the list does not scroll under the
// pointer.
void StyleSelectionView::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (row >= 0 && row != selected_) {
        selected_ = row;
        update();
    }
}

void StyleSelectionView::mouseReleaseEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && row >= 0 && onSelect_) onSelect_(styles_->styles()[row]);
}

// ---- window ----

StyleSelectionWindow::StyleSelectionWindow(StyleManager* styles, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      styles_(styles ? styles : &StyleManager::shared()) {
    setObjectName(QStringLiteral("StyleSelectionWindow"));
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    // One pixel free on each side keeps the children off the outline drawn in paintEvent().
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(new PaneParts::SymbolMark(QStringLiteral("wand.and.stars"), 14, AppColors::primaryText(), header));
    row->addWidget(PaneParts::label(PaneParts::text("Select Style"), 13, W::bold, AppColors::primaryText(), header));
    row->addStretch(1);
    row->addWidget(PaneParts::label(PaneParts::text("⏎ to select"), 11, W::regular, AppColors::secondaryText(), header));
    column->addWidget(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setMaximumHeight(300);
    // The arrow keys belong to the list; a scroll area with focus would use them to scroll.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(scroll_);
    column->addStretch(1);
}

void StyleSelectionWindow::show(const QPoint& at, std::function<void(const Style&)> onSelect,
                                std::function<void()> onCancel) {
    // Kept as a member because losing activation cancels too, outside the list's callbacks.
    onCancel_ = std::move(onCancel);
    finished_ = false;
    QPointer<StyleSelectionWindow> self(this);
    auto chosen = [self, onSelect = std::move(onSelect)](const Style& style) {
        if (!self) return;
        self->finish([onSelect, style] {
            if (onSelect) onSelect(style);
        });
    };
    auto cancelled = [self] {
        if (self) self->finish(self->onCancel_);
    };
    // A new view each time starts with a fresh highlight and this call's callbacks. view_ clears
    // itself when the old one is deleted, and the scroll area owns the new one.
    delete view_;
    view_ = new StyleSelectionView(styles_, chosen, cancelled);
    scroll_->setWidget(view_);
    // The highlighted row stays wholly in sight as the keys move it.
    connect(view_, &StyleSelectionView::highlightMoved, scroll_, [this](int index) {
        // The row's centre with a margin of half a row covers the whole row: for index 2 that is y
        // = 110 with 22 either side, so 88 to 132.
        const int half = StyleSelectionView::kRowHeight / 2;
        scroll_->ensureVisible(0, index * StyleSelectionView::kRowHeight + half, 0, half);
    });
    // Kept on the screen that holds the point.
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    QPoint origin = at;
    if (screen) {
        const QRect area = screen->availableGeometry();
        // On an area from 0 to 1919 the largest x is 1620, so the 300 pixels end at 1919. The
        // inner max keeps the upper bound from falling below the lower one on a screen smaller
        // than the window, which std::clamp does not allow.
        origin.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - kWidth + 1)));
        origin.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - kHeight + 1)));
    }
    move(origin);
    // Wherever the user is when it is asked for: every desktop, not only the one it was made on.
    if (ScreenGeometry* geometry = Platform::shared().screenGeometry) geometry->showOnEveryDesktop(winId());
    QWidget::show();
    raise();
    activateWindow();
    view_->setFocus(Qt::ActiveWindowFocusReason);
}

// The flag is set before hide(), because hiding takes activation away and changeEvent() could
// otherwise report a cancel after a choice. The report runs last, with the window already out of
// sight.
void StyleSelectionWindow::finish(const std::function<void()>& report) {
    if (finished_) return;
    finished_ = true;
    hide();
    if (report) report();
}

void StyleSelectionWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Losing activation is a cancel.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !finished_)
        finish(onCancel_);
}

void StyleSelectionWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a compositor the corners are cut by a mask.
    QPainterPath path;
    // The radius matches paintEvent(); a larger one here would cut into the outline.
    path.addRoundedRect(QRectF(rect()), 12, 12);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void StyleSelectionWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::window());
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    QColor outline = AppColors::secondaryText();
    outline.setAlphaF(0.2);
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so half a pixel inward puts the whole stroke inside the
    // window.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
