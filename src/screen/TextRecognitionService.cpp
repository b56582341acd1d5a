/*
 * Recognises the text of an image on a worker thread and reports where the wanted keywords stand
 * in it. findTexts() hands the image to a pool of one thread, match() turns the recognised lines
 * into rectangles there, and the result is posted back to the main thread. match() is static and
 * touches no member, which is what lets the worker call it without the service object.
 */
#include "screen/TextRecognitionService.h"

#include "platform/Log.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

TextRecognitionService::TextRecognitionService(TextRecognizer* recognizer, QObject* parent)
    : QObject(parent), recognizer_(recognizer) {
    // One worker: the recogniser keeps one engine and calls would only queue on it.
    worker_.setMaxThreadCount(1);
}

// Blocks until running and queued recognitions are finished. Their answers are still waiting in
// the event queue then and are dropped, because the QPointer in them is null by that time.
TextRecognitionService::~TextRecognitionService() { worker_.waitForDone(); }

// Created on first use and not deleted, so no recognition has to be waited for at exit.
TextRecognitionService& TextRecognitionService::shared() {
    static TextRecognitionService* instance = new TextRecognitionService;
    return *instance;
}

void TextRecognitionService::findTexts(const QStringList& keywords, const QImage& image,
                                       std::function<void(Matches)> done) {
    TextRecognizer* recognizer = recognizer_ ? recognizer_ : Platform::shared().textRecognizer;
    QPointer<TextRecognitionService> self(this);
    auto deliver = [self, done = std::move(done)](Matches matches) {
        // The application is the context: the service may be gone by then, and
        // whether it is can only be asked on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, done, matches = std::move(matches)] { if (self) done(matches); },
            Qt::QueuedConnection);
    };
    // Even this failure goes through deliver(), so the callback never runs inside findTexts()
    // itself.
    if (!recognizer) {
        Log::line(QStringLiteral("❌ TextRecognitionService: Failed to recognize text - no text recognition available"));
        deliver({});
        return;
    }
    worker_.start([recognizer, keywords, image, deliver = std::move(deliver)] {
        const std::optional<QList<TextRecognizer::Line>> lines = recognizer->recognizeLines(image);
        // A failed recognition gives a map without keys; a successful one that finds nothing has
        // each keyword with an empty list.
        if (!lines) {
            Log::line(QStringLiteral("❌ TextRecognitionService: Failed to recognize text - Unknown error"));
            deliver({});
            return;
        }
        deliver(match(keywords, *lines, image.size()));
    });
}

TextRecognitionService::Matches TextRecognitionService::match(const QStringList& keywords,
                                                              const QList<TextRecognizer::Line>& lines,
                                                              QSize imageSize) {
    Matches matches;
    struct Search {
        QString keyword;
        QRegularExpression pattern;
    };
    QList<Search> searches;
    // The lookarounds also suit keywords that end in punctuation: "C++" is found in "use C++ now",
    // and "cat" is not found in "category".
    for (const QString& keyword : keywords) {
        if (matches.contains(keyword)) continue;
        matches.insert(keyword, {});
        if (keyword.trimmed().isEmpty()) continue;
        // Word characters as the recogniser's text has them (letters of every script).
        QRegularExpression pattern(QStringLiteral("(?<!\\w)") + QRegularExpression::escape(keyword) +
                                       QStringLiteral("(?!\\w)"),
                                   QRegularExpression::CaseInsensitiveOption |
                                       QRegularExpression::UseUnicodePropertiesOption);
        if (pattern.isValid()) searches << Search{keyword, pattern};
    }
    // Used to flip the y axis: in an image 100 high, a box at y 10 with height 20 comes out at 100
    // - 10 - 20 = 70.
    const double height = imageSize.height();
    for (const TextRecognizer::Line& line : lines) {
        for (const Search& search : std::as_const(searches)) {
            const QRegularExpressionMatch found = search.pattern.match(line.text);
            if (!found.hasMatch()) continue;
            QRectF box;
            // Match positions index unitBoxes directly. The size test covers lines with fewer
            // boxes than characters, and empty boxes are left out of the union.
            for (qsizetype i = found.capturedStart(); i < found.capturedEnd() && i < line.unitBoxes.size(); ++i)
                if (!line.unitBoxes.at(i).isEmpty()) box = box.isNull() ? line.unitBoxes.at(i) : box.united(line.unitBoxes.at(i));
            const bool precise = !box.isNull();
            if (!precise) box = line.box;
            // The recogniser counts from the top; the answer from the bottom.
            const QRectF flipped(box.x(), height - box.y() - box.height(), box.width(), box.height());
            matches[search.keyword] << flipped;
            Log::line(QStringLiteral("🔍 TextRecognitionService: Found a keyword of %1 characters (Precision: %2) at "
                                     "(%3, %4, %5 x %6)")
                          .arg(search.keyword.size())
                          .arg(precise ? QStringLiteral("High") : QStringLiteral("Low"))
                          .arg(flipped.x())
                          .arg(flipped.y())
                          .arg(flipped.width())
                          .arg(flipped.height()));
        }
    }
    return matches;
}
