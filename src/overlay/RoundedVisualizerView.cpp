/*
 * Paints the visualizer capsule: a row of level bars, a coloured highlight revealed over them in
 * monochrome, status text and an optional debug label. The view model holds the mode, levels, size
 * and text, and its signals drive the view. Level and mode changes set new targets for the bar
 * tweens, speech and mode changes move the colour progress, and the pacer is asked for frames
 * while a tween runs. Painting then reads the tweens at the clock's current time and changes no
 * state itself. Without a view model nothing is painted.
 */
#include "overlay/RoundedVisualizerView.h"

#include "model/DesignTokens.h"

#include "app/AppConfiguration.h"
#include "app/LocalizationService.h"
#include "overlay/FramePacer.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
QFont textFont() {
    return Typography::font(RoundedVisualizerView::kTextPixelSize, Typography::FontWeight::bold);
}

QFont debugFont() {
    return Typography::monospaced(RoundedVisualizerView::kDebugPixelSize, Typography::FontWeight::medium);
}

double baseHue(const QString& theme) {
    if (theme == QLatin1String("blue")) return 0.6;
    if (theme == QLatin1String("cyan")) return 0.5;
    if (theme == QLatin1String("green")) return 0.35;
    if (theme == QLatin1String("orange")) return 0.08;
    if (theme == QLatin1String("pink")) return 0.85;
    if (theme == QLatin1String("red")) return 0.0;
    return 0.65;
}

QColor hsb(double hue, double saturation, double brightness) {
    const double wrapped = hue - std::floor(hue);  // a hue of 1 is 0
    return QColor::fromHsvF(static_cast<float>(wrapped), static_cast<float>(saturation),
                            static_cast<float>(brightness));
}

QColor grey(double white) { return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white)); }

const QColor kSystemOrange(255, 149, 0);
const QColor kSystemYellow(255, 204, 0);
}  // namespace

RoundedVisualizerView::RoundedVisualizerView(RoundedVisualizerViewModel* viewModel, Clock& clock, int barCount)
    : viewModel_(viewModel), clock_(clock), barCount_(barCount), bars_(static_cast<std::size_t>(std::max(barCount, 0))) {
    OverlayWindows::makeOverlay(this, OverlayWindows::showInFullscreenSetting());
    // Made before the signals are connected, because their handlers use the pacer without a null
    // check.
    pacer_ = std::make_unique<FramePacer>(clock_, this);
    applySize();
    if (viewModel_) {
        connect(viewModel_, &RoundedVisualizerViewModel::changed, this, &RoundedVisualizerView::onChanged);
        connect(viewModel_, &RoundedVisualizerViewModel::levelsChanged, this, [this] { retargetBars(kBarAnimationMs); });
        connect(viewModel_, &RoundedVisualizerViewModel::sizeChanged, this, [this] {
            applySize();
            // Heights scale with the size, so the bars take their new targets without the usual
            // transition time.
            retargetBars(0);
        });
        connect(viewModel_, &RoundedVisualizerViewModel::speechDetectedChanged, this,
                &RoundedVisualizerView::onSpeechDetectedChanged);
        connect(viewModel_, &RoundedVisualizerViewModel::modeChanged, this, &RoundedVisualizerView::onModeChanged);
    }
    retargetBars(0);
}

RoundedVisualizerView::~RoundedVisualizerView() = default;

void RoundedVisualizerView::applySize() {
    if (!viewModel_) return;
    // The window is the capsule: a new size takes effect at once.
    const VisualizerDimensions d = RoundedVisualizerViewModel::dimensions(viewModel_->size());
    // onChanged comes here for every change, so an unchanged size is left alone; the shape is
    // still offered each time, as applyShape decides by the present compositing.
    if (size() != d.capsule) setFixedSize(d.capsule);
    const qreal radius = d.capsule.height() / 2.0;
    OverlayWindows::applyShape(this, OverlayWindows::roundedRegion(QRectF(QPointF(0, 0), QSizeF(d.capsule)), radius));
}

void RoundedVisualizerView::onChanged() {
    applySize();
    pacer_->requestPaint();
}

void RoundedVisualizerView::retargetBars(std::int64_t durationMs) {
    const std::int64_t now = clock_.monotonicMs();
    bool moving = false;
    for (int i = 0; i < barCount_; ++i) {
        Tween& bar = bars_[static_cast<std::size_t>(i)];
        bar.retarget(calculateHeight(i), now, durationMs, TimingCurve::linear());
        moving = moving || bar.isRunningAt(now);
    }
    // All tweens start at the same `now`, so one deadline covers them; if none runs, no frames are
    // asked for.
    if (moving) pacer_->animateUntil(now + durationMs);
}

void RoundedVisualizerView::animateProgress(double target, std::int64_t durationMs, TimingCurve curve) {
    const std::int64_t now = clock_.monotonicMs();
    if (durationMs <= 0) colorProgress_.jump(target);
    else colorProgress_.retarget(target, now, durationMs, curve);
    if (colorProgress_.isRunningAt(now)) pacer_->animateUntil(now + durationMs);
    else pacer_->requestPaint();
}

void RoundedVisualizerView::onSpeechDetectedChanged(bool detected) {
    if (!viewModel_) return;
    // Only a monochrome view outside processing follows the voice, with one duration and curve for
    // revealing and another for concealing.
    if (viewModel_->mode() != VisualizerMode::processing && viewModel_->isMonochrome()) {
        if (detected) animateProgress(1, kRevealMs, TimingCurve::easeInEaseOut());
        else animateProgress(0, kConcealMs, TimingCurve::easeOut());
        return;
    }
    // Here the progress is full whatever `detected` says: colour themes have no highlight pass,
    // and processing shows the whole row highlighted.
    animateProgress(1, 0, TimingCurve::linear());
}

void RoundedVisualizerView::onModeChanged(VisualizerMode mode) {
    // Idle drops the highlight at once, processing brings it in fully, and any other mode leaves
    // the progress where it was.
    if (mode == VisualizerMode::idle) animateProgress(0, 0, TimingCurve::linear());
    else if (mode == VisualizerMode::processing) animateProgress(1, kDefaultAnimationMs, TimingCurve::easeInEaseOut());
    retargetBars(kBarAnimationMs);
}

void RoundedVisualizerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    OverlayWindows::wasShown(this);
    if (!shownOnce_) {
        shownOnce_ = true;
        // Only on the first show; later ones keep the progress that the signals have left.
        if (viewModel_ && !viewModel_->isMonochrome()) animateProgress(1, 0, TimingCurve::linear());
    }
    applySize();
}

void RoundedVisualizerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    pacer_->stop();
}

double RoundedVisualizerView::colorProgress() const { return colorProgress_.valueAt(clock_.monotonicMs()); }

qreal RoundedVisualizerView::calculateHeight(int index) const {
    if (!viewModel_) return 0;
    const VisualizerDimensions d = RoundedVisualizerViewModel::dimensions(viewModel_->size());
    if (viewModel_->mode() == VisualizerMode::processing) {
        const double t = clock_.monotonicSeconds();
        // A sine wave over the row: each bar is 0.5 radians ahead of the one before, and 8 radians
        // a second make a cycle of about 0.79 seconds. The sine is mapped from -1..1 to 0..1, so
        // with minH 4 and maxH 20 the heights run from 4 to 16.
        return d.minH + 0.6 * d.maxH * (std::sin(0.5 * index + 8 * t) + 1) / 2;
    }
    const QList<float>& levels = viewModel_->levels();
    // Bars beyond the end of the level list rest at the minimum height.
    if (index < 0 || index >= levels.size()) return d.minH;
    // With minH 4 and maxH 20, a level of 0.5 gives 10, and 0.1 gives 2, raised to 4. Levels above
    // 1 are not limited here; paintBars caps the bar at the row height.
    return std::max(d.maxH * static_cast<qreal>(levels.at(index)), d.minH);
}

qreal RoundedVisualizerView::displayedHeight(int index) const {
    if (!viewModel_ || index < 0 || index >= barCount_) return 0;
    // The wave depends on the time itself, so it is computed for each paint; a tween would only
    // hold the height from its last retarget.
    if (viewModel_->mode() == VisualizerMode::processing) return calculateHeight(index);
    return bars_[static_cast<std::size_t>(index)].valueAt(clock_.monotonicMs());
}

QGradientStops RoundedVisualizerView::calculateColor(int index, bool isHighlight) const {
    if (!viewModel_) return {};
    // Amber processing goes before theme and highlight, so both passes then paint the same
    // colours. The setting is read on every call in processing mode, and amber is the default.
    if (viewModel_->mode() == VisualizerMode::processing &&
        Defaults::shared().stringOr(QStringLiteral("processingColorStyle"), QStringLiteral("amber")) ==
            QLatin1String("amber"))
        return {{0.0, kSystemOrange}, {1.0, kSystemYellow}};
    if (isHighlight || !viewModel_->isMonochrome()) {
        const double b = baseHue(viewModel_->themeColor());
        // p runs from 0 to just under 1 along the row. Blue starts at 0.6, so bar 5 of 10 has p
        // 0.5 and goes from hue 0.625 at its foot to 0.675 at its top.
        const double p = static_cast<double>(index) / barCount_;
        return {{0.0, hsb(b + 0.05 * p, 0.9, 1.0)}, {1.0, hsb(b + 0.15 * p, 0.7, 1.0)}};
    }
    const QString& style = viewModel_->monochromeStyle();
    if (style == QLatin1String("glossy")) return {{0.0, Qt::white}, {0.5, grey(0.7)}, {1.0, Qt::white}};
    if (style == QLatin1String("slate")) {
        const QColor slate = QColor::fromRgbF(0.45F, 0.5F, 0.55F);
        return {{0.0, slate}, {0.5, grey(0.95)}, {1.0, slate}};
    }
    return {{0.0, grey(0.85)}, {0.5, Qt::white}, {1.0, grey(0.85)}};
}

bool RoundedVisualizerView::shouldShowText() const {
    return viewModel_ && RoundedVisualizerViewModel::shouldShowText(viewModel_->statusText());
}

QString RoundedVisualizerView::debugLabel() const {
    if (!viewModel_) return {};
    return viewModel_->confidenceLabel().toUpper() + QStringLiteral(" (") +
           QString::asprintf("%.4f", static_cast<double>(viewModel_->currentRMS())) + QLatin1Char(')');
}

QColor RoundedVisualizerView::debugLabelColor() const {
    const QString label = viewModel_ ? viewModel_->confidenceLabel() : QString();
    if (label == QLatin1String("speech")) return QColor(52, 199, 89);
    if (label == QLatin1String("whisper")) return QColor(255, 204, 0);
    if (label == QLatin1String("noise")) return kSystemOrange;
    if (label == QLatin1String("silence")) return QColor(142, 142, 147);
    return Qt::white;
}

QRectF RoundedVisualizerView::barRowRect() const {
    if (!viewModel_) return {};
    const VisualizerDimensions d = RoundedVisualizerViewModel::dimensions(viewModel_->size());
    const qreal width = d.rowWidth(barCount_);
    return QRectF((d.capsule.width() - width) / 2, (d.capsule.height() - d.rowHeight) / 2, width, d.rowHeight);
}

QRectF RoundedVisualizerView::revealedArea() const {
    const QRectF row = barRowRect();
    const double progress = std::clamp(colorProgress(), 0.0, 1.0);
    if (viewModel_ && viewModel_->animationStyle() == QLatin1String("centerOut")) {
        // In a row 40 high, progress 0.5 reveals the middle 20; the other style below reveals from
        // the left edge.
        const qreal h = row.height() * progress;
        return QRectF(row.left(), row.center().y() - h / 2, row.width(), h);
    }
    return QRectF(row.left(), row.top(), row.width() * progress, row.height());
}

QRectF RoundedVisualizerView::textArea() const {
    return QRectF(rect()).adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
}

OverlayWindows::FittedText RoundedVisualizerView::fittedText() const {
    if (!shouldShowText()) return {textFont(), {}, false};
    // One line only, shrunk to 7 pixels at the least and elided if it is still too wide.
    return OverlayWindows::fitText(LocalizationService::shared().localizedString(viewModel_->statusText()), textFont(),
                                   textArea().size(), 1, 7);
}

void RoundedVisualizerView::paintBars(QPainter& painter, bool isHighlight) const {
    const VisualizerDimensions d = RoundedVisualizerViewModel::dimensions(viewModel_->size());
    const QRectF row = barRowRect();
    for (int i = 0; i < barCount_; ++i) {
        const qreal h = std::min(displayedHeight(i), row.height());
        const QRectF bar(row.left() + i * (d.barWidth + d.spacing), row.center().y() - h / 2, d.barWidth, h);
        // Runs from bottom to top, so stop 0 of calculateColor is the foot of the bar.
        QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
        gradient.setStops(calculateColor(i, isHighlight));
        painter.setBrush(gradient);
        const qreal radius = std::min(bar.width(), bar.height()) / 2;
        painter.drawRoundedRect(bar, radius, radius);
    }
}

void RoundedVisualizerView::paintEvent(QPaintEvent*) {
    if (!viewModel_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF capsule = QRectF(rect());
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.8F));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    const bool showText = shouldShowText();
    // Status text dims the bars to a fifth so that it stands out; save() below carries this
    // opacity into the highlight pass.
    painter.setOpacity(showText ? 0.2 : 1.0);
    paintBars(painter, false);
    if (viewModel_->isMonochrome()) {
        // The highlight is the same row painted again, clipped to the revealed part. restore()
        // removes the clip, which would otherwise cut the text.
        painter.save();
        painter.setClipRect(revealedArea());
        paintBars(painter, true);
        painter.restore();
    }
    painter.setOpacity(1.0);

    if (showText) {
        const OverlayWindows::FittedText fitted = fittedText();
        painter.setFont(fitted.font);
        const QRectF area = textArea();
        // Every line goes into the same area, which works because fittedText asks for at most one.
        for (const QString& line : fitted.lines) {
            // The shadow goes down first, one pixel lower, so that the white text covers it.
            painter.setPen(QColor::fromRgbF(0, 0, 0, 0.6F));
            painter.drawText(area.translated(0, 1), Qt::AlignCenter, line);
            painter.setPen(Qt::white);
            painter.drawText(area, Qt::AlignCenter, line);
        }
    }
    if (AppConfiguration::Features::Debug::showDebugOptions()) {
        const QFont font = debugFont();
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QRectF label(0, height() - 2 - metrics.height(), width(), metrics.height());
        painter.setPen(QColor::fromRgbF(0, 0, 0, 0.8F));
        painter.drawText(label.translated(0, 1), Qt::AlignHCenter | Qt::AlignBottom, debugLabel());
        painter.setPen(debugLabelColor());
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignBottom, debugLabel());
    }
}
