#pragma once
#include <QIconEngine>
#include <QImage>

// An icon of one image, drawn straight from it. An icon made from a pixmap puts each
// size it is painted at into the process-wide pixmap cache under that pixmap's key,
// so a tray icon that changes with every animation frame would leave every frame
// behind there (up to the cache's 10 MB). This engine keeps nothing but its image:
// a replaced frame is freed with its icon.
class ImageIconEngine : public QIconEngine {
public:
    explicit ImageIconEngine(QImage image);

    static QIcon icon(const QImage& image);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

private:
    // The image in device pixels, shrunk to fit `size` (never enlarged).
    QPixmap fitted(const QSize& size) const;

    QImage image_;
};
