#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>

// Pictures fetched from the network (help thumbnails, slide stills) are outside
// input: a few kilobytes can claim a picture of gigabytes. What the header claims
// is checked before any pixel is decoded. Touches no widget: runs on a worker.
namespace NetworkImage {
// At most 16 million pixels (4096 by 4096) and 16384 on either side.
constexpr qint64 kMaxPixels = 16 * 1024 * 1024;
constexpr int kMaxSide = 16384;

// The picture's size as its header tells it, when the bytes are at most
// `maxBytes`, in a raster format a thumbnail comes in (PNG, JPEG, GIF, WebP, BMP),
// and the size is within the limits above; none otherwise. Decodes nothing.
std::optional<QSize> acceptedSize(const QByteArray& body, qint64 maxBytes);

// The decoded picture, scaled down to cover `cover` (keeping its aspect) when it is
// larger on both sides; a null image when acceptedSize() refuses it or it does not
// decode.
QImage decode(const QByteArray& body, QSize cover, qint64 maxBytes);
}  // namespace NetworkImage
