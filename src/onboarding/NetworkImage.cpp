#include "onboarding/NetworkImage.h"

#include <QBuffer>
#include <QImageReader>

namespace {
constexpr int kAllocationLimitMiB = 128;  // the reader's own guard, past our pixel limit (64 MiB at 4 bytes)

bool isThumbnailFormat(const QByteArray& format) {
    static const QByteArray kFormats[] = {"png", "jpeg", "jpg", "gif", "webp", "bmp"};
    for (const QByteArray& f : kFormats)
        if (format == f) return true;
    return false;
}

// The size the header claims, when the picture may be decoded; none otherwise.
std::optional<QSize> checkedSize(QImageReader& reader) {
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kAllocationLimitMiB);
    if (!isThumbnailFormat(reader.format().toLower())) return std::nullopt;
    // A format whose size is not in its header cannot be bounded before decoding.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    if (size.width() > NetworkImage::kMaxSide || size.height() > NetworkImage::kMaxSide) return std::nullopt;
    if (qint64(size.width()) * qint64(size.height()) > NetworkImage::kMaxPixels) return std::nullopt;
    return size;
}
}  // namespace

std::optional<QSize> NetworkImage::acceptedSize(const QByteArray& body, qint64 maxBytes) {
    if (body.isEmpty() || body.size() > maxBytes) return std::nullopt;
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return checkedSize(reader);
}

QImage NetworkImage::decode(const QByteArray& body, QSize cover, qint64 maxBytes) {
    if (body.isEmpty() || body.size() > maxBytes) return {};
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const std::optional<QSize> full = checkedSize(reader);
    if (!full) return {};
    if (cover.isValid() && full->width() > cover.width() && full->height() > cover.height())
        reader.setScaledSize(full->scaled(cover, Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    // A reader that decodes to another size than its header said is held to the limit too.
    if (qint64(image.width()) * qint64(image.height()) > kMaxPixels) return {};
    return image;
}
