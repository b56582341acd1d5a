#include "overlay/HorizontalWaveformView.h"

#include "overlay/HorizontalAudioMonitor.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
const QColor kAccent(0x44, 0x72, 0xE0);

QFont textFont() {
    QFont font;
    font.setPixelSize(HorizontalWaveformView::kTextPixelSize);
    return font;
}

constexpr qreal kCapsulePadding = 8;
}  // namespace

HorizontalWaveformView::HorizontalWaveformView(HorizontalAudioMonitor* audioMonitor) : monitor_(audioMonitor) {
    OverlayWindows::makeOverlay(this);
    setFixedSize(kWindowWidth, kWindowHeight);
    if (monitor_) connect(monitor_, &HorizontalAudioMonitor::changed, this, qOverload<>(&QWidget::update));
}

QRectF HorizontalWaveformView::messageArea() {
    return QRectF(8, 2, kWindowWidth - 16, kWaveformHeight - 4);
}

QRectF HorizontalWaveformView::capsuleArea() {
    return QRectF(0, kWaveformHeight + 4, kWindowWidth, kWindowHeight - kWaveformHeight - 4);
}

QString HorizontalWaveformView::boxText() const {
    if (!monitor_) return {};
    if (monitor_->showNoSpeechMessage()) return kNoSpeechText;
    if (monitor_->showStatusMessage() && !monitor_->showWaveformWithStatus()) return monitor_->statusMessageText();
    return {};
}

bool HorizontalWaveformView::showsTextInCapsule() const {
    return monitor_ && !monitor_->showNoSpeechMessage() && monitor_->showStatusMessage() &&
           monitor_->showWaveformWithStatus() && !monitor_->statusMessageText().isEmpty();
}

OverlayWindows::FittedText HorizontalWaveformView::fittedText() const {
    if (showsTextInCapsule()) {
        const QRectF area = capsuleArea().adjusted(kCapsulePadding, 2, -kCapsulePadding, -2);
        return OverlayWindows::fitText(monitor_->statusMessageText(), textFont(), area.size(), 1, 8);
    }
    const QString text = boxText();
    if (text.isEmpty()) return {textFont(), {}, false};
    return OverlayWindows::fitText(text, textFont(), messageArea().size(), 3, 8);
}

void HorizontalWaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, kWindowWidth, kWaveformHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.73 * 255)));
    painter.drawRoundedRect(box, 8, 8);

    const OverlayWindows::FittedText fitted = fittedText();
    painter.setFont(fitted.font);
    const QFontMetricsF metrics(fitted.font);
    if (!boxText().isEmpty()) {
        painter.setPen(QColor(255, 255, 255, static_cast<int>(0.9 * 255)));
        const QRectF area = messageArea();
        qreal y = area.center().y() - metrics.lineSpacing() * fitted.lines.size() / 2.0;
        for (const QString& line : fitted.lines) {
            painter.drawText(QRectF(area.left(), y, area.width(), metrics.lineSpacing()), Qt::AlignCenter, line);
            y += metrics.lineSpacing();
        }
        return;
    }
    paintBars(painter, box);

    if (showsTextInCapsule() && !fitted.lines.isEmpty()) {
        const QString& line = fitted.lines.first();
        const qreal width = std::min<qreal>(kWindowWidth, metrics.horizontalAdvance(line) + 2 * kCapsulePadding);
        const QRectF area = capsuleArea();
        const QRectF capsule(area.center().x() - width / 2, area.top(), width, area.height());
        const QString& text = monitor_->statusMessageText();
        const bool isError = text.contains(QLatin1String("Error")) || text == QLatin1String("Network Offline");
        painter.setPen(Qt::NoPen);
        painter.setBrush(isError ? QColor(170, 30, 30, 220) : QColor(0, 0, 0, static_cast<int>(0.73 * 255)));
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setPen(QColor(255, 255, 255, static_cast<int>(0.9 * 255)));
        painter.drawText(capsule, Qt::AlignCenter, line);
    }
}

void HorizontalWaveformView::paintBars(QPainter& painter, const QRectF& box) const {
    if (!monitor_) return;
    const qreal rowWidth = kBarCount * kBarWidth + (kBarCount - 1) * kBarSpacing;
    const qreal left = box.center().x() - rowWidth / 2;
    const qreal middle = box.center().y();
    const double level = monitor_->currentLevel();
    const int half = kBarCount / 2;
    for (int i = 0; i < kBarCount; ++i) {
        const qreal x = left + i * (kBarWidth + kBarSpacing);
        if (monitor_->isLoading()) {
            // Collapsed bars with the light resting on the middle one.
            const double p = static_cast<double>(i) / (kBarCount - 1);
            const double opacity = (1 - std::min(2 * std::abs(p - 0.5), 1.0)) * 0.5 + 0.1;
            painter.setBrush(QColor(255, 255, 255, static_cast<int>(opacity * 255)));
            painter.drawRect(QRectF(x, middle - 1 - kCollapsedBarHeight, kBarWidth, kCollapsedBarHeight));
            painter.drawRect(QRectF(x, middle + 1, kBarWidth, kCollapsedBarHeight));
            continue;
        }
        // The centre follows the voice, the outer bars fall off; a low resting wave in silence.
        const int distance = std::abs(i - half);
        double fraction = level < 0.005 ? (std::sin(0.3 * i) * 0.3 + 0.7) * 0.5 * 0.4
                                        : std::clamp(4 * level, 0.5, 1.0) * std::max(0.0, 1 - distance / 8.0);
        fraction = std::max(fraction, 0.08);
        const qreal h = fraction * kMaxBarHeight;
        QLinearGradient upper(x, middle - 1 - h, x, middle - 1);
        upper.setColorAt(0, QColor(255, 255, 255, 153));
        upper.setColorAt(0.5, QColor(255, 255, 255, 102));
        upper.setColorAt(1, QColor(255, 255, 255, 26));
        painter.setBrush(upper);
        painter.drawRect(QRectF(x, middle - 1 - h, kBarWidth, h));
        QLinearGradient lower(x, middle + 1, x, middle + 1 + h);
        lower.setColorAt(0, QColor(255, 255, 255, 26));
        lower.setColorAt(0.5, QColor(255, 255, 255, 102));
        lower.setColorAt(1, QColor(255, 255, 255, 153));
        painter.setBrush(lower);
        painter.drawRect(QRectF(x, middle + 1, kBarWidth, h));
    }
    if (monitor_->showSpeechIndicator()) {
        const qreal right = box.right() - 5;
        if (monitor_->isTranslationMode() || monitor_->currentProcessingMode() != ProcessingMode::transcribeOnly) {
            QFont font = painter.font();
            font.setPixelSize(8);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(kAccent);
            const QString glyph = monitor_->isTranslationMode() ? QStringLiteral("🌐")
                                  : monitor_->currentProcessingMode() == ProcessingMode::detectIntent
                                      ? QStringLiteral("ϟ")
                                      : QStringLiteral("•");
            painter.drawText(QRectF(right - 10, 2, 10, 10), Qt::AlignRight | Qt::AlignTop, glyph);
            painter.setPen(Qt::NoPen);
        } else {
            painter.setBrush(kAccent);
            painter.drawEllipse(QRectF(right - 4, 5, 4, 4));
        }
    }
}
