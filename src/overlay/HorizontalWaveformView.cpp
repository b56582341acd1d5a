/*
 * Draws mirrored bars, a loading sweep or a short text from the state held by an audio monitor.
 * The monitor's changed signal leads to onMonitorChanged(), which resets or retargets the bars,
 * lays out the capsule and requests a paint. While the bars run, the monitor's timer calls
 * updateWaveform(), which fills waveformData_; retargetBars() turns that into tweens in halves_,
 * and the painted heights are read from those tweens. monitor_ turns null when the monitor is
 * destroyed, so methods check it before use.
 */
#include "overlay/HorizontalWaveformView.h"

#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "model/WaveformPosition.h"
#include "notify/StatusMessageCapsule.h"
#include "overlay/FramePacer.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "platform/Clock.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kStackSpacing = 4;
constexpr qreal kBoxRadius = 8;
constexpr qreal kRowPadding = 5;
// At 25 steps a second a step lasts 1000 / 25 = 40 ms, so each linear tween ends about when the
// next target arrives and the bars move without pauses.
constexpr std::int64_t kDataAnimationMs = 40;
constexpr std::int64_t kLoadingAnimationMs = 100;

QFont textFont() {
    return Typography::font(HorizontalWaveformView::kTextPixelSize);
}

bool isBottomPosition() {
    switch (WaveformPositions::current()) {
    case WaveformPosition::bottomRight:
    case WaveformPosition::bottomCenter:
    case WaveformPosition::bottomLeft:
        return true;
    default:
        return false;
    }
}

QString localized(const QString& key) { return LocalizationService::shared().localizedString(key); }
}  // namespace

HorizontalWaveformView::HorizontalWaveformView(HorizontalAudioMonitor* audioMonitor, Clock& clock,
                                               std::function<bool()> isOffline)
    : monitor_(audioMonitor), clock_(clock), networkOffline_(std::move(isOffline)) {
    randomFactor = [] { return 0.8 + 0.2 * QRandomGenerator::global()->generateDouble(); };
    OverlayWindows::makeOverlay(this, OverlayWindows::showInFullscreenSetting());
    setFixedSize(static_cast<int>(windowWidth), static_cast<int>(windowHeight));
    pacer_ = std::make_unique<FramePacer>(clock_, this);
    capsule_ = new StatusMessageCapsule(QString(), false, this);
    capsule_->hide();
    if (monitor_) {
        wasLoading_ = monitor_->isLoading();
        connect(monitor_, &HorizontalAudioMonitor::changed, this, &HorizontalWaveformView::onMonitorChanged);
    }
    // One observer for the life of the view, however often it appears.
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name == QLatin1String("NetworkStatusChanged")) updateNetworkStatus();
    });
    layoutCapsule();
}

// startAnimating() hands the monitor a callback holding a bare this, and hiding only stops the
// timer. The callback is dropped here, or the monitor could call into a destroyed view.
HorizontalWaveformView::~HorizontalWaveformView() {
    if (monitor_) {
        monitor_->stopAnimationTimer();
        monitor_->setWaveformDataReference(nullptr);
    }
}

QRectF HorizontalWaveformView::boxRect() const {
    // The box sits at the window's edge nearest the screen edge it belongs to.
    return isBottomPosition() ? QRectF(0, windowHeight - waveformHeight, windowWidth, waveformHeight)
                              : QRectF(0, 0, windowWidth, waveformHeight);
}

bool HorizontalWaveformView::showsTextInCapsule() const {
    return monitor_ && monitor_->showStatusMessage() && monitor_->showWaveformWithStatus();
}

// isVisible() is true only while the window itself is shown too, so the result is empty for a
// hidden window even when a capsule text is set.
QRectF HorizontalWaveformView::capsuleRect() const { return capsule_->isVisible() ? QRectF(capsule_->geometry()) : QRectF(); }

void HorizontalWaveformView::layoutCapsule() {
    const bool show = showsTextInCapsule();
    if (!show) {
        capsule_->hide();
    } else {
        const QString& text = monitor_->statusMessageText();
        capsule_->setText(text.isEmpty() ? text : localized(text));
        // The test reads the untranslated text, since a translation need not contain these English
        // words.
        capsule_->setError(text.contains(QLatin1String("Error")) || text == QLatin1String("Network Offline"));
        // Leaves 65 − 40 − 4 = 21 for the capsule, and a taller hint is cut to that. At a bottom
        // position a height of 18 gives y = 21 − 18 = 3; elsewhere y is 44.
        const qreal room = windowHeight - waveformHeight - kStackSpacing;
        const QSize hint = capsule_->sizeHint();
        const int height = static_cast<int>(std::min<qreal>(hint.height(), room));
        const int width = std::min(hint.width(), static_cast<int>(windowWidth));
        const int x = static_cast<int>(std::lround((windowWidth - width) / 2));
        // Beside the box on its inner side: above it for the bottom positions, below otherwise.
        const int y = isBottomPosition() ? static_cast<int>(room) - height
                                         : static_cast<int>(waveformHeight + kStackSpacing);
        capsule_->setGeometry(x, y, width, height);
        capsule_->show();
    }
    // Built after the capsule's geometry is set, as it depends on it. It goes by show and not by
    // capsule_->isVisible(), which is still false while the window is hidden.
    QRegion shape = OverlayWindows::roundedRegion(boxRect(), kBoxRadius);
    if (show) shape += OverlayWindows::roundedRegion(QRectF(capsule_->geometry()), StatusMessageCapsule::kCornerRadius);
    OverlayWindows::applyShape(this, shape);
}

void HorizontalWaveformView::onMonitorChanged() {
    if (!monitor_) return;
    if (monitor_->shouldResetWaveform()) {
        waveformData_.fill(0);
        // During loading the bars must jump to the dot height: updateWaveform() does nothing then
        // and the loading flag may not have flipped, so no later step would raise them from 0.
        for (Tween& half : halves_) half.jump(monitor_->isLoading() ? collapsedBarHeight : 0);
        // Cleared from the event loop, so that changing the flag cannot re-enter this method.
        // Until then each further change resets the bars again. The guarded copy covers a monitor
        // destroyed in the meantime.
        QPointer<HorizontalAudioMonitor> monitor = monitor_;
        QMetaObject::invokeMethod(
            this, [monitor] { if (monitor) monitor->setShouldResetWaveform(false); }, Qt::QueuedConnection);
    }
    if (monitor_->isLoading() != wasLoading_) {
        wasLoading_ = monitor_->isLoading();
        retargetBars(kLoadingAnimationMs, TimingCurve::easeInEaseOut());
    }
    layoutCapsule();
    pacer_->requestPaint();
}

// Sends each bar half to its target: 2 while loading, otherwise data times 14, so 0.5 becomes 7.
// The pacer is asked for frames only if some tween moves, and just until the tweens end.
void HorizontalWaveformView::retargetBars(std::int64_t durationMs, TimingCurve curve) {
    const std::int64_t now = clock_.monotonicMs();
    const bool loading = monitor_ && monitor_->isLoading();
    bool moving = false;
    for (int i = 0; i < barCount; ++i) {
        halves_[i].retarget(loading ? collapsedBarHeight : waveformData_[i] * maxBarHeight, now, durationMs, curve);
        moving = moving || halves_[i].isRunningAt(now);
    }
    if (moving) pacer_->animateUntil(now + durationMs);
}

qreal HorizontalWaveformView::barHalfHeight(int index) const {
    if (index < 0 || index >= barCount) return 0;
    return halves_[index].valueAt(clock_.monotonicMs());
}

void HorizontalWaveformView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    OverlayWindows::wasShown(this);
    // A status text alone needs no bars.
    if (!(monitor_ && monitor_->showStatusMessage() && !monitor_->showWaveformWithStatus())) startAnimating();
    updateNetworkStatus();
    layoutCapsule();
}

void HorizontalWaveformView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopAnimating();
}

void HorizontalWaveformView::startAnimating() {
    if (!monitor_) return;
    monitor_->setCurrentLevel(0);
    monitor_->setWaveformDataReference([this] { updateWaveform(); });
    monitor_->startAnimationTimer();
}

void HorizontalWaveformView::stopAnimating() {
    pacer_->stop();
    if (!monitor_) return;
    monitor_->stopAnimationTimer();
    monitor_->stopElectricEffect();
}

void HorizontalWaveformView::updateNetworkStatus() {
    const bool offline = networkOffline_ && networkOffline_();
    if (offline == isOffline_) return;
    isOffline_ = offline;
    pacer_->requestPaint();
}

// Does nothing while loading, so waveformData_ keeps its last shape and the bars grow back to it
// when loading ends, unless a reset has cleared it.
void HorizontalWaveformView::updateWaveform() {
    if (!monitor_ || monitor_->isLoading()) return;
    const int n = barCount;
    const int half = n / 2;
    const double level = monitor_->currentLevel();
    if (level < 0.005) {
        // Silence: the bars ease towards a low, slowly travelling wave.
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(clock_.now().toMSecsSinceEpoch()) / 1000.0;
            // The sine lies between −1 and 1, so the target runs from 0.4 × 0.5 = 0.2 to 1.0 × 0.5
            // = 0.5. Each step covers 15 % of the way: from 1.0 towards 0.5 a bar goes to 0.925.
            const double target = (std::sin(0.3 * i + 2 * t) * 0.3 + 0.7) * 0.5;
            waveformData_[i] = waveformData_[i] * 0.85 + target * 0.15;
        }
    } else {
        // Both shifts start at the outer end so that each bar reads its neighbour's old value; the
        // other way round one value would run through the whole side in a single step. Bars 12 and
        // 13 are not shifted, as the centre step overwrites bars 8 to 18.
        std::array<double, barCount> d = waveformData_;
        // The outer bars carry outwards what the centre showed, losing 5 % a step.
        for (int i = n - 1; i >= half + 1; --i) d[i] = d[i - 1] * 0.95;
        for (int i = 0; i <= half - 2; ++i) d[i] = d[i + 1] * 0.95;
        // Level 0.2 gives 0.8, while level 0.1 is raised from 0.4 to 0.5. With a peak of 0.8 the
        // centre bar gets 0.8 and the bars five away 0.8 / 6, about 0.13, before the random
        // factor.
        const double peak = std::min(std::max(4 * level, 0.5), 1.0);
        for (int k = -5; k <= 5; ++k) d[half + k] = peak * (1.0 - std::abs(k) / 6.0) * randomFactor();
        // Smooths in place from left to right, so d[i - 1] is already smoothed while d[i + 1] is
        // not. The end bars lack a second neighbour and stay out.
        for (int i = 1; i <= n - 2; ++i) d[i] = 0.2 * d[i - 1] + 0.6 * d[i] + 0.2 * d[i + 1];
        waveformData_ = d;
    }
    retargetBars(kDataAnimationMs, TimingCurve::linear());
}

// The sine turns the phase into a light position w from 0 to 1 along the row. At phase 0 w is 0.5:
// bar 13 (p = 0.5) gets 0.6, bar 0 is 0.5 away and gets 0.1. Without a monitor the light rests at
// the centre.
double HorizontalWaveformView::calculateLoadingOpacity(int index) const {
    const double p = static_cast<double>(index) / (barCount - 1);
    const double w = std::sin(monitor_ ? monitor_->oscillationPhase() : 0.0) * 0.5 + 0.5;
    const double d = std::abs(p - w);
    return (1 - std::min(2 * d, 1.0)) * 0.5 + 0.1;
}

// The no-speech notice wins over a status text. An empty result makes paintEvent() draw the bars,
// which therefore also happens for an empty status text.
QString HorizontalWaveformView::boxText() const {
    if (!monitor_) return {};
    if (monitor_->showNoSpeechMessage()) return localized(kNoSpeechKey);
    if (monitor_->showStatusMessage() && !monitor_->showWaveformWithStatus()) return monitor_->statusMessageText().isEmpty() ? QString() : localized(monitor_->statusMessageText());
    return {};
}

QRectF HorizontalWaveformView::messageArea() const { return boxRect().adjusted(8, 2, -8, -2); }

OverlayWindows::FittedText HorizontalWaveformView::fittedText() const {
    const QString text = boxText();
    if (text.isEmpty()) return {textFont(), {}, false};
    return OverlayWindows::fitText(text, textFont(), messageArea().size(), 3, 8);
}

// Returns a symbol name or a glyph; paintModeIcon() tells them apart. Translation wins over the
// processing mode, and the offline sign appears only for modes without an icon of their own.
QString HorizontalWaveformView::modeIcon() const {
    if (!monitor_ || !monitor_->showSpeechIndicator() || !boxText().isEmpty()) return {};
    if (monitor_->isTranslationMode()) return QStringLiteral("globe");
    switch (monitor_->currentProcessingMode()) {
    case ProcessingMode::detectIntent:
        return localized(QStringLiteral("ϟ"));
    case ProcessingMode::screenIntelligence:
        return QStringLiteral("viewfinder");
    case ProcessingMode::action:
        return QStringLiteral("gearshape.fill");
    default:
        return isOffline_ ? localized(QStringLiteral("⊘")) : QStringLiteral("dot");
    }
}

QColor HorizontalWaveformView::modeIconColor() const {
    const QString icon = modeIcon();
    if (icon.isEmpty()) return {};
    const QColor accent = colorFromHex(QStringLiteral("4472E0"));
    if (icon == QLatin1String("dot")) return accent;
    // The dot has returned already, so a mode without its own icon can only be showing the offline
    // sign here. A mode given an icon in modeIcon() must be listed here too, or its icon would
    // turn red.
    const bool plainMode = !monitor_->isTranslationMode() &&
                           monitor_->currentProcessingMode() != ProcessingMode::detectIntent &&
                           monitor_->currentProcessingMode() != ProcessingMode::screenIntelligence &&
                           monitor_->currentProcessingMode() != ProcessingMode::action;
    if (plainMode) return QColor(255, 59, 48);  // offline
    return isOffline_ ? QColor(142, 142, 147) : accent;
}

void HorizontalWaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::Surface::overlayCapsule());
    painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);

    if (!boxText().isEmpty()) {
        const OverlayWindows::FittedText fitted = fittedText();
        painter.setFont(fitted.font);
        painter.setPen(AppColors::Surface::overlayText());
        const QFontMetricsF metrics(fitted.font);
        const QRectF area = messageArea();
        qreal y = area.center().y() - metrics.height() * fitted.lines.size() / 2.0;
        for (const QString& line : fitted.lines) {
            painter.drawText(QRectF(area.left(), y, area.width(), metrics.height()), Qt::AlignCenter, line);
            y += metrics.height();
        }
        return;
    }
    paintBars(painter, box);
    paintModeIcon(painter, box);
}

void HorizontalWaveformView::paintBars(QPainter& painter, const QRectF& box) const {
    if (!monitor_) return;
    // 27 bars of 2 and 26 gaps of 1 make 80, so in the 95 wide box the first bar starts at 47.5 −
    // 40 = 7.5.
    const qreal rowWidth = barCount * barWidth + (barCount - 1) * barSpacing;
    const qreal left = box.center().x() - rowWidth / 2;
    const qreal middle = box.center().y();
    const bool loading = monitor_->isLoading();
    for (int i = 0; i < barCount; ++i) {
        const qreal x = left + i * (barWidth + barSpacing);
        const qreal h = barHalfHeight(i);
        if (h <= 0) continue;
        // Each half keeps 1 clear of the middle line. At the full height of 14 a pair reaches 15
        // from it, leaving 5 of the box's 40 at top and bottom.
        const QRectF upper(x, middle - 1 - h, barWidth, h);
        const QRectF lower(x, middle + 1, barWidth, h);
        if (loading) {
            const QColor light = QColor::fromRgbF(1, 1, 1, static_cast<float>(calculateLoadingOpacity(i)));
            painter.setBrush(light);
            painter.drawRect(upper);
            painter.drawRect(lower);
            continue;
        }
        // Bright at both ends, faint at the centre line.
        QLinearGradient up(upper.topLeft(), upper.bottomLeft());
        up.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.6F));
        up.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.4F));
        up.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.1F));
        painter.setBrush(up);
        painter.drawRect(upper);
        QLinearGradient down(lower.topLeft(), lower.bottomLeft());
        down.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.1F));
        down.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.4F));
        down.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.6F));
        painter.setBrush(down);
        painter.drawRect(lower);
    }
}

void HorizontalWaveformView::paintModeIcon(QPainter& painter, const QRectF& box) const {
    const QString icon = modeIcon();
    if (icon.isEmpty()) return;
    const QColor color = modeIconColor();
    const qreal right = box.right() - 5;
    if (icon == QLatin1String("dot")) {
        // The opacity stays with the painter, so both ways out of this method set it back to 1.
        painter.setOpacity(0.95);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(right - 4, box.top() + 5, 4, 4));
        painter.setOpacity(1);
        return;
    }
    painter.setOpacity(0.99);
    if (SymbolIcons::exists(icon)) {
        const int size = icon == QLatin1String("viewfinder") ? 9 : 8;
        const QImage image = SymbolIcons::image(icon, size, color, devicePixelRatioF());
        painter.drawImage(QRectF(right - size, box.top() + 2, size, size), image);
    } else {
        const QFont font = Typography::font(8, Typography::FontWeight::bold);
        painter.setFont(font);
        painter.setPen(color);
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(icon);
        painter.drawText(QRectF(right - width, box.top() + 2, width, metrics.height()), Qt::AlignRight | Qt::AlignTop,
                         icon);
        painter.setPen(Qt::NoPen);
    }
    painter.setOpacity(1);
}
