#include "overlay/RoundedVisualizerView.h"

#include "overlay/RoundedVisualizerViewModel.h"
#include "platform/Clock.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
struct Dimensions {
    qreal rowHeight;
    qreal barWidth;
    qreal spacing;
    qreal maxH;
    qreal minH;
};

Dimensions dimensionsOf(VisualizerSize size) {
    switch (size) {
    case VisualizerSize::large:
        return {40, 6, 4, 40, 4};
    case VisualizerSize::medium:
        return {26, 4, 3, 26, 3};
    case VisualizerSize::small:
        return {22, 2.5, 2, 22, 2.5};
    }
    return {40, 6, 4, 40, 4};
}

QFont textFont() {
    QFont font;
    font.setPixelSize(RoundedVisualizerView::kTextPixelSize);
    font.setBold(true);
    return font;
}
}  // namespace

RoundedVisualizerView::RoundedVisualizerView(RoundedVisualizerViewModel* viewModel, Clock& clock)
    : viewModel_(viewModel), clock_(clock) {
    OverlayWindows::makeOverlay(this);
    setFixedSize(RoundedVisualizerViewModel::capsuleSize(viewModel_ ? viewModel_->size() : VisualizerSize::large));
    if (viewModel_) {
        connect(viewModel_, &RoundedVisualizerViewModel::changed, this, [this] {
            const QSize wanted = RoundedVisualizerViewModel::capsuleSize(viewModel_->size());
            if (size() != wanted) setFixedSize(wanted);
            update();
        });
    }
}

qreal RoundedVisualizerView::calculateHeight(int index) const {
    if (!viewModel_) return 0;
    const Dimensions d = dimensionsOf(viewModel_->size());
    if (viewModel_->mode() == VisualizerMode::processing) {
        const double t = clock_.monotonicSeconds();
        return d.minH + 0.6 * d.maxH * (std::sin(0.5 * index + 8 * t) + 1) / 2;
    }
    const QList<float>& levels = viewModel_->levels();
    const qreal level = index < levels.size() ? levels.at(index) : 0;
    return std::max(d.minH, d.maxH * level);
}

QRectF RoundedVisualizerView::textArea() const {
    return QRectF(rect()).adjusted(kHorizontalPadding, 2, -kHorizontalPadding, -2);
}

OverlayWindows::FittedText RoundedVisualizerView::fittedText() const {
    if (!viewModel_ || !RoundedVisualizerViewModel::shouldShowText(viewModel_->statusText()))
        return {textFont(), {}, false};
    return OverlayWindows::fitText(viewModel_->statusText(), textFont(), textArea().size(), 2, 9);
}

void RoundedVisualizerView::paintEvent(QPaintEvent*) {
    if (!viewModel_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.8 * 255)));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    const bool showText = RoundedVisualizerViewModel::shouldShowText(viewModel_->statusText());
    const Dimensions d = dimensionsOf(viewModel_->size());
    const int n = RoundedVisualizerViewModel::kBarCount;
    const qreal rowWidth = n * d.barWidth + (n - 1) * d.spacing;
    const qreal left = capsule.center().x() - rowWidth / 2;
    const qreal middle = capsule.center().y();
    const bool processing = viewModel_->mode() == VisualizerMode::processing;
    painter.setOpacity(showText ? 0.2 : 1.0);
    for (int i = 0; i < n; ++i) {
        const qreal h = calculateHeight(i);
        const QRectF bar(left + i * (d.barWidth + d.spacing), middle - h / 2, d.barWidth, h);
        QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
        if (processing) {
            gradient.setColorAt(0, QColor(255, 149, 0));
            gradient.setColorAt(1, QColor(255, 204, 0));
        } else {
            // Cyan theme: the hue drifts across the row.
            const double p = static_cast<double>(i) / n;
            gradient.setColorAt(0, QColor::fromHsvF(std::fmod(0.5 + 0.05 * p, 1.0), 0.9, 1.0));
            gradient.setColorAt(1, QColor::fromHsvF(std::fmod(0.5 + 0.15 * p, 1.0), 0.7, 1.0));
        }
        painter.setBrush(gradient);
        painter.drawRoundedRect(bar, d.barWidth / 2, d.barWidth / 2);
    }
    painter.setOpacity(1.0);

    if (!showText) return;
    const OverlayWindows::FittedText fitted = fittedText();
    painter.setFont(fitted.font);
    const QFontMetricsF metrics(fitted.font);
    const QRectF area = textArea();
    qreal y = area.center().y() - metrics.lineSpacing() * fitted.lines.size() / 2.0;
    for (const QString& line : fitted.lines) {
        const QRectF lineRect(area.left(), y, area.width(), metrics.lineSpacing());
        painter.setPen(QColor(0, 0, 0, static_cast<int>(0.6 * 255)));
        painter.drawText(lineRect.translated(0, 1), Qt::AlignCenter, line);
        painter.setPen(Qt::white);
        painter.drawText(lineRect, Qt::AlignCenter, line);
        y += metrics.lineSpacing();
    }
}
