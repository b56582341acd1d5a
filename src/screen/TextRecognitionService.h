#pragma once
#include "platform/TextRecognizer.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QThreadPool>
#include <functional>

// Finds given words in a picture of the screen. Recognition runs on a worker of
// its own; the answer comes back on the main thread.
class TextRecognitionService : public QObject {
    Q_OBJECT
public:
    // Keyword (exactly as asked) -> one rectangle per line holding it as a whole word,
    // in image pixels with the origin at the image's lower-left corner, y upwards.
    using Matches = QMap<QString, QList<QRectF>>;

    // Without a recogniser the platform's is used.
    explicit TextRecognitionService(TextRecognizer* recognizer = nullptr, QObject* parent = nullptr);
    ~TextRecognitionService() override;
    static TextRecognitionService& shared();

    // Main thread; `done` runs once on the main thread unless this service is gone by then.
    // A failed recognition answers an empty map.
    void findTexts(const QStringList& keywords, const QImage& image, std::function<void(Matches)> done);

    // Every keyword is a key; each distinct non-blank one is searched once per line, as a
    // whole word (no word character on either side), ignoring case, on the text as
    // recognised. The box is the union of the matched characters' boxes, else the line's.
    static Matches match(const QStringList& keywords, const QList<TextRecognizer::Line>& lines, QSize imageSize);

private:
    TextRecognizer* recognizer_;
    QThreadPool worker_;
};
