#include "platform/linux/TesseractTextRecognizer.h"

#include "platform/Log.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

QList<TextRecognizer::Word> TesseractTextRecognizer::recognize(const QImage& image) {
    if (image.isNull()) return {};
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "eng") != 0) {
        Log::line(QStringLiteral("❌ TesseractTextRecognizer: English recognition data not available"));
        return {};
    }
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
    // Screens are rendered at 96 dpi or so; without a hint Tesseract guesses and warns.
    api.SetSourceResolution(96);
    if (api.Recognize(nullptr) != 0) return {};

    QList<Word> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return words;
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        const QString word = QString::fromUtf8(text.get()).trimmed();
        if (!word.isEmpty()) words << Word{word, QRectF(left, top, right - left, bottom - top)};
    } while (it->Next(tesseract::RIL_WORD));
    api.End();
    return words;
}
