/*
 * Shows a state's icon, as drawn by the menu bar visualizer, in a fixed square label centred on a
 * faint rounded background. The constructor builds both child labels at once, so the layout can
 * use them without null checks; each resize then places them again. updateState stores the state
 * and redraws the icon, and does not touch the text label, which starts hidden.
 */
#include "overlay/MicrophoneView.h"

#include "model/DesignTokens.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

MicrophoneView::MicrophoneView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setupSubviews();
}

void MicrophoneView::setupSubviews() {
    visualizerImageView_ = new QLabel(this);
    visualizerImageView_->setAlignment(Qt::AlignCenter);
    visualizerImageView_->setFixedSize(kIconSize, kIconSize);

    systemAudioLabel_ = new QLabel(QStringLiteral("SYSTEM AUDIO"), this);
    systemAudioLabel_->setFont(Typography::font(8, Typography::FontWeight::bold));
    systemAudioLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = systemAudioLabel_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.4F, 0.6F, 1.0F));
    systemAudioLabel_->setPalette(palette);
    systemAudioLabel_->setFixedWidth(80);
    systemAudioLabel_->hide();
    layoutSubviews();
}

void MicrophoneView::layoutSubviews() {
    const QPoint centre = rect().center();
    // QRect::center() rounds down to a pixel, so 1 is added: in a width of 100 the centre is 49,
    // and 49 - 32 + 1 = 18 leaves 18 pixels on both sides.
    visualizerImageView_->move(centre.x() - kIconSize / 2 + 1, centre.y() - kIconSize / 2 + 1);
    // bottom() is the last row inside the icon, so + 1 gives its true edge; - 4 lets the label
    // overlap the icon by four pixels.
    const int labelTop = visualizerImageView_->geometry().bottom() + 1 - 4;
    systemAudioLabel_->setGeometry(centre.x() - 40 + 1, labelTop, 80, systemAudioLabel_->sizeHint().height());
}

void MicrophoneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void MicrophoneView::updateState(const StatusBarState& state, bool isSpeechDetected) {
    currentState_ = state;
    isSpeechDetected_ = isSpeechDetected;
    const QImage icon = visualizer_.generateIcon(state, currentAudioLevel_, isSpeechDetected, false,
                                                 QSize(kIconSize, kIconSize), devicePixelRatioF());
    QPixmap pixmap = QPixmap::fromImage(icon);
    visualizerImageView_->setPixmap(pixmap.scaled(visualizerImageView_->size() * devicePixelRatioF(), Qt::KeepAspectRatio,
                                                  Qt::SmoothTransformation));
}

void MicrophoneView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.2F));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}
