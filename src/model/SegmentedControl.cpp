#include "model/SegmentedControl.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace WindowParts {

namespace {
QColor towardText(qreal share) {
    const QColor base = AppColors::field(), text = AppColors::primaryText();
    const auto m = [share](int a, int b) { return int(a + (b - a) * share); };
    return QColor(m(base.red(), text.red()), m(base.green(), text.green()), m(base.blue(), text.blue()));
}
}  // namespace

Segment::Segment(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    // A click chooses without leaving a focus ring behind; the keyboard still reaches it.
    setFocusPolicy(Qt::TabFocus);
    setFont(Typography::font(13));
}

QSize Segment::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 24, std::max(26, metrics.height() + 10)};
}

void Segment::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(SegmentedControl::kInset, SegmentedControl::kInset,
                                                -SegmentedControl::kInset, -SegmentedControl::kInset);
    const qreal radius = SegmentedControl::kRadius - SegmentedControl::kInset;
    QColor fill = Qt::transparent;
    QColor ink = AppColors::primaryText();
    if (!isEnabled()) {
        // Disabled takes the disabled role, chosen or not: it must not read as a live choice.
        ink = AppColors::disabledText();
        if (isChecked()) fill = AppColors::separator();
    } else if (isChecked()) {
        fill = AppColors::selectionFill();
        ink = AppColors::selectionText();
        if (isDown()) fill = fill.darker(112);
    } else if (isDown()) {
        fill = towardText(0.14);
    } else if (underMouse()) {
        fill = towardText(0.07);
    }
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(area, radius, radius);
    }
    if (hasFocus()) {
        // On the blue of a chosen segment the ring takes its text colour, or it would not show.
        p.setPen(QPen(isChecked() && isEnabled() ? ink : AppColors::blue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}

Segment* SegmentedControl::addSegment(const QString& text) {
    auto* segment = new Segment(text, this);
    segments_ << segment;
    layout()->addWidget(segment);
    // The dividers beside a segment come and go with its state.
    connect(segment, &QAbstractButton::toggled, this, [this] { update(); });
    return segment;
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(fieldBorder(), 1));
    p.setBrush(AppColors::field());
    p.drawRoundedRect(track, kRadius, kRadius);
    // A hairline between two segments neither of which is filled.
    p.setPen(QPen(AppColors::separator(), 1));
    for (qsizetype i = 1; i < segments_.size(); ++i) {
        const Segment* left = segments_.at(i - 1);
        const Segment* right = segments_.at(i);
        if (!left->isVisible() || !right->isVisible() || left->isChecked() || right->isChecked()) continue;
        const qreal x = right->geometry().left();
        p.drawLine(QPointF(x, track.top() + 6), QPointF(x, track.bottom() - 6));
    }
}

}  // namespace WindowParts
