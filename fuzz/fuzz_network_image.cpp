// Pictures from the network (help thumbnails, slide stills): whatever the bytes,
// nothing past the pixel limit is ever decoded, and a picture is decoded only
// when its header's size was accepted.
#include "FuzzSupport.h"
#include "onboarding/NetworkImage.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    constexpr qint64 kLimit = 16 * 1024 * 1024;
    const std::optional<QSize> accepted = NetworkImage::acceptedSize(body, kLimit);
    if (accepted) {
        FUZZ_CHECK(accepted->width() > 0 && accepted->height() > 0);
        FUZZ_CHECK(accepted->width() <= NetworkImage::kMaxSide && accepted->height() <= NetworkImage::kMaxSide);
        FUZZ_CHECK(qint64(accepted->width()) * accepted->height() <= NetworkImage::kMaxPixels);
    }
    const QImage image = NetworkImage::decode(body, QSize(720, 406), kLimit);
    if (!image.isNull()) {
        FUZZ_CHECK(accepted.has_value());
        FUZZ_CHECK(qint64(image.width()) * image.height() <= NetworkImage::kMaxPixels);
    }
    return 0;
}
