/*
 * Serves a QIcon from a single QImage, scaling on request instead of storing results. Mode, state
 * and scale are ignored, so a disabled or selected icon looks the same as a normal one.
 */
#include "statusbar/ImageIconEngine.h"

#include <QPainter>
#include <QPixmap>

ImageIconEngine::ImageIconEngine(QImage image) : image_(std::move(image)) {}

// QIcon takes ownership of the engine.
QIcon ImageIconEngine::icon(const QImage& image) { return QIcon(new ImageIconEngine(image)); }

void ImageIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) {
    if (image_.isNull() || !painter) return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(rect), image_);
    painter->restore();
}

QSize ImageIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    if (image_.isNull()) return {};
    // An image of 44 by 44 pixels at ratio 2 counts as 22 by 22; asked for 16 by 16 it reports 16
    // by 16, asked for 32 by 32 still 22 by 22.
    const qreal dpr = image_.devicePixelRatio() > 0 ? image_.devicePixelRatio() : 1.0;
    QSize own = (QSizeF(image_.size()) / dpr).toSize();
    if (own.width() > size.width() || own.height() > size.height()) own.scale(size, Qt::KeepAspectRatio);
    return own;
}

QPixmap ImageIconEngine::pixmap(const QSize& size, QIcon::Mode, QIcon::State) { return fitted(size); }

QPixmap ImageIconEngine::scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal) { return fitted(size); }

QList<QSize> ImageIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    if (image_.isNull()) return {};
    return {image_.size()};
}

QIconEngine* ImageIconEngine::clone() const { return new ImageIconEngine(image_); }

QString ImageIconEngine::key() const { return QStringLiteral("ImageIconEngine"); }

bool ImageIconEngine::isNull() { return image_.isNull(); }

QPixmap ImageIconEngine::fitted(const QSize& size) const {
    if (image_.isNull() || size.isEmpty()) return {};
    QImage image = image_;
    if (image.width() > size.width() || image.height() > size.height())
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    // The image's ratio carries over to the pixmap; left at 2, a 44-pixel pixmap would count as 22
    // wide. Sizes here are device pixels, so it is set to 1.
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}
