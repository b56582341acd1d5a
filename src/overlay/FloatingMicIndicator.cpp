/*
 * Builds a microphone panel at the screen edge and passes status changes to the view inside it.
 * The window has to come first, because the view is created in it. When no main screen frame is
 * available, window and view stay null and updateState does nothing, but the level monitor is
 * still created.
 */
#include "overlay/FloatingMicIndicator.h"

#include "overlay/MicrophoneView.h"
#include "overlay/OverlayWindows.h"
#include "platform/ScreenGeometry.h"

#include <QVBoxLayout>
#include <QWidget>

FloatingMicIndicator::FloatingMicIndicator(QObject* parent) : QObject(parent) {
    setupWindow();
    setupMicrophoneView();
    setupAudioMonitoring();
}

// Defined here because the header only forward-declares QWidget, and unique_ptr needs the complete
// type to delete it.
FloatingMicIndicator::~FloatingMicIndicator() = default;

void FloatingMicIndicator::setupWindow() {
    const ScreenGeometry* screen = OverlayWindows::screen();
    const std::optional<QRectF> visible = screen ? screen->mainScreenVisibleFrame() : std::nullopt;
    if (!visible) return;
    // The left edge lies on the usable area's right edge. The 45 is half of kHeight, which centres
    // the panel vertically.
    frame_ = QRectF(visible->right(), visible->center().y() - 45, kWidth, kHeight);
    window_ = std::make_unique<QWidget>();
    // On every desktop, above everything, never focused, clicks pass through.
    OverlayWindows::makeOverlay(window_.get(), true);
    window_->setGeometry(screen->toWindowSystem(frame_));
}

void FloatingMicIndicator::setupMicrophoneView() {
    if (!window_) return;
    // The window owns the view, so this plain pointer is valid only as long as window_.
    microphoneView_ = new MicrophoneView(window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(microphoneView_);
}

void FloatingMicIndicator::setupAudioMonitoring() {
    audioLevelMonitor_ = std::make_unique<AudioLevelMonitor>();
    audioLevelMonitor_->delegate = this;
}

void FloatingMicIndicator::updateState(const StatusBarState& state, bool isSpeechDetected) {
    if (microphoneView_) microphoneView_->updateState(state, isSpeechDetected);
}
