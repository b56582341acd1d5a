#include "platform/linux/TesseractTextRecognizer.h"

#include "platform/Log.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cmath>

TesseractTextRecognizer::TesseractTextRecognizer() : TesseractTextRecognizer(Options{}) {}
TesseractTextRecognizer::TesseractTextRecognizer(Options options) : options_(options) {}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    if (api_) api_->End();
}

QString TesseractTextRecognizer::languagesFrom(const QStringList& installed) {
    QStringList languages{QStringLiteral("eng")};
    for (const QString& language : installed)
        if (language != u"eng" && language != u"osd" && !language.isEmpty()) languages << language;
    return languages.join(u'+');
}

bool TesseractTextRecognizer::ensureEngine() {
    if (api_) return true;
    if (failed_) return false;
    auto probe = std::make_unique<tesseract::TessBaseAPI>();
    if (probe->Init(nullptr, "eng") != 0) {
        failed_ = true;
        Log::line(QStringLiteral("❌ TesseractTextRecognizer: English recognition data not available"));
        return false;
    }
    std::vector<std::string> available;
    probe->GetAvailableLanguagesAsVector(&available);
    QStringList installed;
    for (const std::string& name : available) installed << QString::fromStdString(name);
    const QString languages = languagesFrom(installed);
    if (languages != u"eng") {
        probe->End();
        if (probe->Init(nullptr, languages.toUtf8().constData()) != 0 && probe->Init(nullptr, "eng") != 0) {
            failed_ = true;
            return false;
        }
    }
    probe->SetPageSegMode(options_.sparse ? tesseract::PSM_SPARSE_TEXT : tesseract::PSM_AUTO);
    Log::line(QStringLiteral("🔤 TesseractTextRecognizer: Engine ready (%1 languages)").arg(languages.count(u'+') + 1));
    api_ = std::move(probe);
    return true;
}

std::optional<QList<TextRecognizer::Line>> TesseractTextRecognizer::recognizeLines(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!ensureEngine()) return std::nullopt;
    const double scale = options_.upscale > 0 ? options_.upscale : 1.0;
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (scale != 1.0)
        gray = gray.scaled(int(std::lround(gray.width() * scale)), int(std::lround(gray.height() * scale)),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    api_->SetImage(gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
    // Screens are rendered at 96 dpi or so; without a hint Tesseract guesses and warns.
    api_->SetSourceResolution(int(96 * scale));
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        return std::nullopt;
    }
    const auto back = [scale](int left, int top, int right, int bottom) {
        return QRectF(left / scale, top / scale, (right - left) / scale, (bottom - top) / scale);
    };
    QList<Line> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || lines.isEmpty()) {
                Line line;
                if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    line.box = back(left, top, right, bottom);
                line.confidence = it->Confidence(tesseract::RIL_TEXTLINE);
                lines << line;
            } else if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                lines.last().text += u' ';
                lines.last().unitBoxes << QRectF();
            }
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            if (!text) continue;
            const QString symbol = QString::fromUtf8(text.get());
            const QRectF box = it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)
                                   ? back(left, top, right, bottom)
                                   : QRectF();
            lines.last().text += symbol;
            for (qsizetype i = 0; i < symbol.size(); ++i) lines.last().unitBoxes << box;
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    // Blank lines carry nothing to find.
    lines.removeIf([](const Line& l) { return l.text.trimmed().isEmpty(); });
    double sum = 0;
    for (const Line& l : lines) sum += l.confidence;
    Log::line(QStringLiteral("🔤 TesseractTextRecognizer: %1 lines, mean confidence %2")
                  .arg(lines.size())
                  .arg(lines.isEmpty() ? 0.0 : sum / double(lines.size()), 0, 'f', 1));
    api_->Clear();
    return lines;
}
