#pragma once
#include "platform/TextRecognizer.h"

#include <QRect>
#include <QStringList>
#include <memory>
#include <mutex>

namespace tesseract {
class TessBaseAPI;
}

// Lines with the boxes of their characters from Tesseract. One engine, made on the
// first call (on the caller's worker) and kept: loading the language data costs more
// than a small picture's recognition. Calls take turns on it.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    struct Options {
        double upscale = 1.0;  // small screen text reads better enlarged, at a cost
        // Scattered interface text instead of page layout: page layout was a little
        // faster on a full screen but misplaced a character box by 30 px.
        bool sparse = true;
    };
    TesseractTextRecognizer();
    explicit TesseractTextRecognizer(Options options);
    ~TesseractTextRecognizer() override;
    TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
    TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

    std::optional<QList<Line>> recognizeLines(const QImage& image) override;

    // "eng", plus every other installed language.
    static QString languagesFrom(const QStringList& installed);
    // Dark parts of a grey picture turned dark on light.
    static void darkOnLight(QImage& gray);
    // Where a grey picture has dark backgrounds (panels, bars, buttons), as one rectangle
    // with a margin; empty when it has none.
    static QRect darkArea(const QImage& gray);
    // The lines of two readings of one picture; a place both read is kept once, from the
    // reading that is surer of it.
    static QList<Line> merged(QList<Line> first, const QList<Line>& second);

private:
    bool ensureEngine();
    // `area`: the part to read; empty: all of it.
    std::optional<QList<Line>> readLines(const QImage& gray, double scale, const QRect& area = {});
    static void singleThreadTeams();

    Options options_;
    std::mutex mutex_;
    struct EngineDeleter {
        void operator()(tesseract::TessBaseAPI* api) const;
    };
    std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter> api_;
    bool failed_ = false;
};
