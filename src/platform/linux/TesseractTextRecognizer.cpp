#include "platform/linux/TesseractTextRecognizer.h"

#include "platform/Log.h"

#include "platform/linux/DeferredLibrary.h"

// The C interface: its functions are the ones the program opens on first use.
#include <tesseract/capi.h>

#include <algorithm>
#include <cmath>

TesseractTextRecognizer::TesseractTextRecognizer() : TesseractTextRecognizer(Options{}) {}
TesseractTextRecognizer::TesseractTextRecognizer(Options options) : options_(options) {}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

void TesseractTextRecognizer::EngineDeleter::operator()(tesseract::TessBaseAPI* api) const {
    TessBaseAPIEnd(api);
    TessBaseAPIDelete(api);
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
    std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter> probe(TessBaseAPICreate());
    if (TessBaseAPIInit3(probe.get(), nullptr, "eng") != 0) {
        failed_ = true;
        Log::line(QStringLiteral("❌ TesseractTextRecognizer: English recognition data not available"));
        return false;
    }
    QStringList installed;
    if (char** available = TessBaseAPIGetAvailableLanguagesAsVector(probe.get())) {
        for (char** name = available; *name; ++name) installed << QString::fromUtf8(*name);
        TessDeleteTextArray(available);
    }
    const QString languages = languagesFrom(installed);
    if (languages != u"eng") {
        TessBaseAPIEnd(probe.get());
        if (TessBaseAPIInit3(probe.get(), nullptr, languages.toUtf8().constData()) != 0 &&
            TessBaseAPIInit3(probe.get(), nullptr, "eng") != 0) {
            failed_ = true;
            return false;
        }
    }
    TessBaseAPISetPageSegMode(probe.get(), options_.sparse ? tesseract::PSM_SPARSE_TEXT : tesseract::PSM_AUTO);
    Log::line(QStringLiteral("🔤 TesseractTextRecognizer: Engine ready (%1 languages)").arg(languages.count(u'+') + 1));
    api_ = std::move(probe);
    return true;
}

// Light text on a dark panel reads as noise: every pixel whose surroundings are dark
// is turned over, so one picture holds both kinds of interface text dark on light.
void TesseractTextRecognizer::darkOnLight(QImage& gray) {
    constexpr int kRadius = 12;
    constexpr int kDark = 110;
    const int w = gray.width(), h = gray.height();
    if (w == 0 || h == 0) return;
    // Sums over every rectangle from the origin, for the mean around each pixel.
    std::vector<std::int64_t> sums(std::size_t(w + 1) * std::size_t(h + 1), 0);
    const auto at = [&](int x, int y) -> std::int64_t& { return sums[std::size_t(y) * std::size_t(w + 1) + std::size_t(x)]; };
    for (int y = 0; y < h; ++y) {
        const uchar* row = gray.constScanLine(y);
        std::int64_t line = 0;
        for (int x = 0; x < w; ++x) {
            line += row[x];
            at(x + 1, y + 1) = at(x + 1, y) + line;
        }
    }
    for (int y = 0; y < h; ++y) {
        uchar* row = gray.scanLine(y);
        const int y0 = std::max(0, y - kRadius), y1 = std::min(h, y + kRadius + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - kRadius), x1 = std::min(w, x + kRadius + 1);
            const std::int64_t sum = at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
            if (sum < std::int64_t(kDark) * (x1 - x0) * (y1 - y0)) row[x] = uchar(255 - row[x]);
        }
    }
}

// Tesseract's OpenMP teams wait for each other at every step of a line, and on a busy
// machine a recognition then takes a minute instead of a second (dynamic teams follow the
// load average, which lags by a minute). A page of a screen reads as fast on the one thread
// that recognises, off the main thread. Tesseract names its own team sizes, which a thread
// count does not override, and the runtime is loaded with the toolkit, before main(), so its
// environment is read too early to set: no level of parallel regions is active instead,
// which runs each on its calling thread alone. Nothing without OpenMP.
void TesseractTextRecognizer::singleThreadTeams() {
    using SetLevels = void (*)(int);
    // OpenMP comes with Tesseract, so it is looked up among what Tesseract loaded.
    static const auto setLevels =
        reinterpret_cast<SetLevels>(deferred_libraries::tesseract().find("omp_set_max_active_levels"));
    if (setLevels) setLevels(0);
}

QRect TesseractTextRecognizer::darkArea(const QImage& gray) {
    constexpr int kTile = 32;
    // Tiles overlap by half, so a dark area of a tile's size covers most of one wherever it stands.
    constexpr int kStep = kTile / 2;
    constexpr int kDark = 128;
    QRect area;
    for (int ty = 0; ty < gray.height(); ty += kStep) {
        const int th = std::min(kTile, gray.height() - ty);
        for (int tx = 0; tx < gray.width(); tx += kStep) {
            const int tw = std::min(kTile, gray.width() - tx);
            int dark = 0;
            for (int y = ty; y < ty + th; ++y) {
                const uchar* row = gray.constScanLine(y);
                for (int x = tx; x < tx + tw; ++x) dark += row[x] < kDark ? 1 : 0;
            }
            // Ink rarely covers most of a tile; a background does.
            if (2 * dark > tw * th) area |= QRect(tx, ty, tw, th);
        }
    }
    // A tile more on every side, so text at the panel's edge is read whole.
    return area.isEmpty() ? QRect() : area.adjusted(-kTile, -kTile, kTile, kTile).intersected(gray.rect());
}

QList<TextRecognizer::Line> TesseractTextRecognizer::merged(QList<Line> first, const QList<Line>& second) {
    const auto area = [](const QRectF& r) { return r.width() * r.height(); };
    const auto shared = [&](const QRectF& a, const QRectF& b) { return area(a.intersected(b)); };
    for (const Line& line : second) {
        QList<qsizetype> overlapping;
        for (qsizetype i = 0; i < first.size(); ++i) {
            const QRectF& kept = first.at(i).box;
            if (shared(kept, line.box) >= 0.5 * std::min(area(kept), area(line.box))) overlapping << i;
        }
        if (overlapping.isEmpty()) {
            first << line;
            continue;
        }
        // The same place read twice: the better reading stays, when it covers what it replaces.
        bool better = true;
        for (qsizetype i : std::as_const(overlapping)) {
            const Line& kept = first.at(i);
            better = better && line.confidence > kept.confidence && shared(kept.box, line.box) >= 0.5 * area(kept.box);
        }
        if (!better) continue;
        for (auto i = overlapping.crbegin(); i != overlapping.crend(); ++i) first.removeAt(*i);
        first << line;
    }
    // Reading order: top to bottom, then left to right on the same row.
    std::stable_sort(first.begin(), first.end(), [](const Line& a, const Line& b) {
        if (a.box.bottom() <= b.box.top()) return true;
        if (b.box.bottom() <= a.box.top()) return false;
        return a.box.left() < b.box.left();
    });
    return first;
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
    // Light text on a dark background reads poorly, and turning over only the dark parts
    // misses panels of mid grey or with dense bright text: a page with a dark background
    // is read once more turned over whole.
    // Only the dark part is read again: reading costs by the area.
    singleThreadTeams();
    const QRect dark = darkArea(gray);
    QImage prepared = gray;
    darkOnLight(prepared);
    std::optional<QList<Line>> lines = readLines(prepared, scale);
    if (!lines) return std::nullopt;
    if (!dark.isEmpty()) {
        gray.invertPixels();
        if (const std::optional<QList<Line>> inverted = readLines(gray, scale, dark))
            lines = merged(std::move(*lines), *inverted);
    }
    double sum = 0;
    for (const Line& l : *lines) sum += l.confidence;
    Log::line(QStringLiteral("🔤 TesseractTextRecognizer: %1 lines, mean confidence %2%3")
                  .arg(lines->size())
                  .arg(lines->isEmpty() ? 0.0 : sum / double(lines->size()), 0, 'f', 1)
                  .arg(dark.isEmpty() ? QString() : QStringLiteral(" (dark parts read twice)")));
    return lines;
}

std::optional<QList<TextRecognizer::Line>> TesseractTextRecognizer::readLines(const QImage& gray, double scale,
                                                                            const QRect& area) {
    tesseract::TessBaseAPI* api = api_.get();
    TessBaseAPISetImage(api, gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
    // Boxes stay in the whole picture's pixels.
    if (!area.isEmpty()) TessBaseAPISetRectangle(api, area.x(), area.y(), area.width(), area.height());
    // Screens are rendered at 96 dpi or so; without a hint Tesseract guesses and warns.
    TessBaseAPISetSourceResolution(api, int(96 * scale));
    if (TessBaseAPIRecognize(api, nullptr) != 0) {
        TessBaseAPIClear(api);
        return std::nullopt;
    }
    const auto back = [scale](int left, int top, int right, int bottom) {
        return QRectF(left / scale, top / scale, (right - left) / scale, (bottom - top) / scale);
    };
    QList<Line> lines;
    const std::unique_ptr<TessResultIterator, void (*)(TessResultIterator*)> it(TessBaseAPIGetIterator(api),
                                                                               TessResultIteratorDelete);
    const TessPageIterator* page = it ? TessResultIteratorGetPageIteratorConst(it.get()) : nullptr;
    int left = 0, top = 0, right = 0, bottom = 0;
    // A page with no symbol has no box for its first one.
    if (page && TessPageIteratorBoundingBox(page, tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)) {
        do {
            if (TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE) || lines.isEmpty()) {
                Line line;
                if (TessPageIteratorBoundingBox(page, tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    line.box = back(left, top, right, bottom);
                line.confidence = TessResultIteratorConfidence(it.get(), tesseract::RIL_TEXTLINE);
                lines << line;
            } else if (TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_WORD)) {
                lines.last().text += u' ';
                lines.last().unitBoxes << QRectF();
            }
            char* text = TessResultIteratorGetUTF8Text(it.get(), tesseract::RIL_SYMBOL);
            if (!text) continue;
            const QString symbol = QString::fromUtf8(text);
            TessDeleteText(text);
            const QRectF box = TessPageIteratorBoundingBox(page, tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)
                                   ? back(left, top, right, bottom)
                                   : QRectF();
            lines.last().text += symbol;
            for (qsizetype i = 0; i < symbol.size(); ++i) lines.last().unitBoxes << box;
        } while (TessResultIteratorNext(it.get(), tesseract::RIL_SYMBOL));
    }
    // Blank lines carry nothing to find.
    lines.removeIf([](const Line& l) { return l.text.trimmed().isEmpty(); });
    TessBaseAPIClear(api);
    return lines;
}
