#pragma once
#include "platform/TextRecognizer.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QStringList>
#include <functional>

// Finds given words in a picture of the screen. Recognition runs on a worker;
// the answer comes back on the main thread.
class TextRecognitionService : public QObject {
    Q_OBJECT
public:
    // Keyword -> where it stands, in image pixels with the origin at the top left.
    using Matches = QMap<QString, QList<QRectF>>;

    // Without a recogniser the platform's is used.
    explicit TextRecognitionService(TextRecognizer* recognizer = nullptr, QObject* parent = nullptr);
    static TextRecognitionService& shared();

    // Main thread; `done` runs once on the main thread unless this service is gone by then.
    void findTexts(const QStringList& keywords, const QImage& image, std::function<void(Matches)> done);

    // Whole words, case-insensitive, punctuation around a word ignored; a keyword
    // of several words matches them consecutively and gets their united box.
    // A keyword that is not found is absent.
    static Matches match(const QStringList& keywords, const QList<TextRecognizer::Word>& words);

private:
    TextRecognizer* recognizer_;
};
