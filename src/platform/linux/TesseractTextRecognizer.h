#pragma once
#include "platform/TextRecognizer.h"

// Word boxes from Tesseract with its packaged English data. Each call has an
// engine of its own, so calls may run concurrently on several workers.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    QList<Word> recognize(const QImage& image) override;
};
