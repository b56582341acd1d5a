/*
 * Draws a row of level dashes and an optional threshold marker from the stored inputs. The setters
 * store a value and ask for a repaint; paintEvent then takes each dash's colour from dashColor,
 * which relies on isLit, and the marker's place from calculateThresholdPosition. Level and dashes
 * follow the given decibel range and dash count, but the marker's scale is fixed.
 */
#include "overlay/AudioLevelMeterView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);
const QColor kGrey(142, 142, 147);
}  // namespace

AudioLevelMeterView::AudioLevelMeterView(float audioLevel, std::optional<double> voiceThreshold, int totalBars,
                                         float minDB, float maxDB, QWidget* parent)
    : QWidget(parent),
      audioLevel_(audioLevel),
      voiceThreshold_(voiceThreshold),
      totalBars_(std::max(totalBars, 0)),
      minDB_(minDB),
      maxDB_(maxDB) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AudioLevelMeterView::setAudioLevel(float decibels) {
    if (decibels == audioLevel_) return;
    audioLevel_ = decibels;
    update();
}

void AudioLevelMeterView::setVoiceThreshold(std::optional<double> threshold) {
    if (threshold == voiceThreshold_) return;
    voiceThreshold_ = threshold;
    // The marker is taller than the dashes, so gaining or losing it changes the size hint between
    // 12 and 20 px.
    updateGeometry();
    update();
}

// A dash lights when the level passes its start. With 20 dashes over −80 to 0, a level of −40
// gives 0.5 and lights dashes 0 to 9; −80 lights none.
bool AudioLevelMeterView::isLit(int index) const {
    const float levelFraction = (audioLevel_ - minDB_) / (maxDB_ - minDB_);
    const float dashFraction = static_cast<float>(index) / static_cast<float>(totalBars_);
    return dashFraction < levelFraction;  // false for a level that is not a number
}

QColor AudioLevelMeterView::dashColor(int index) const {
    if (!isLit(index)) {
        QColor unlit = kGrey;
        unlit.setAlphaF(0.3F);
        return unlit;
    }
    // The zones go by dash number, not by decibels. On the default scale orange begins above −52
    // dB and red above −28 dB.
    if (index <= 6) return kGreen;
    if (index <= 12) return kOrange;
    return kRed;
}

// Linear within each piece: 0.003 gives −65 + 15 × 0.002 / 0.004 = −57.5. The map jumps from −80
// to −65 at 0.001 and stays at −30 from 0.02 up.
float AudioLevelMeterView::thresholdDecibels(double t) {
    double d = -30;
    if (t < 0.001) d = -80;
    else if (t < 0.005) d = -65 + 15 * (t - 0.001) / 0.004;
    else if (t < 0.01) d = -50 + 10 * (t - 0.005) / 0.005;
    else if (t < 0.02) d = -40 + 10 * (t - 0.01) / 0.01;
    return static_cast<float>(d);
}

float AudioLevelMeterView::calculateThresholdPosition(double threshold) {
    const float d = thresholdDecibels(threshold);
    const float p = (d + 80) / 80 * 20;
    // The 8 and 2 match the dash width and spacing and must change with them. For a threshold of
    // 0.01, −40 dB gives p = 10 and a position of 99.
    return p * 8 + p * 2 - 1;
}

QSize AudioLevelMeterView::sizeHint() const {
    // There is one gap fewer than dashes: 20 dashes need 160 + 38 = 198 px. The inner maximum
    // keeps zero dashes from giving a negative width.
    const qreal width = totalBars_ * kDashWidth + std::max(totalBars_ - 1, 0) * kDashSpacing;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(voiceThreshold_ ? kMarkerHeight : kDashHeight));
}

void AudioLevelMeterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal middle = height() / 2.0;
    for (int i = 0; i < totalBars_; ++i) {
        painter.setBrush(dashColor(i));
        painter.drawRoundedRect(QRectF(i * (kDashWidth + kDashSpacing), middle - kDashHeight / 2, kDashWidth,
                                       kDashHeight),
                                1, 1);
    }
    if (!voiceThreshold_) return;
    // A threshold under 0.001 would put the marker before the first dash: it stays at the edge.
    const qreal x = std::max<qreal>(0, calculateThresholdPosition(*voiceThreshold_));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(x, middle - kMarkerHeight / 2, kMarkerWidth, kMarkerHeight));
}
