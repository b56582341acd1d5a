#pragma once
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

// Text recognition in an image. Blocking: callers run it on a worker.
class TextRecognizer {
public:
    // One recognised line of text.
    struct Line {
        QString text;              // its words joined by single spaces
        QRectF box;                // image pixels, origin top left
        QList<QRectF> unitBoxes;   // one per UTF-16 unit of `text`; empty for the spaces between words
        double confidence = 0;     // 0 to 100
    };
    virtual ~TextRecognizer() = default;
    // The lines in reading order; none when recognition itself failed.
    virtual std::optional<QList<Line>> recognizeLines(const QImage& image) = 0;
};
