#include "screen/TextRecognitionService.h"

#include "platform/Log.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

namespace {
// Recognised words come with their punctuation ("Save," or "(Cancel)").
QString normalized(const QString& word) {
    qsizetype begin = 0, end = word.size();
    while (begin < end && !word.at(begin).isLetterOrNumber()) ++begin;
    while (end > begin && !word.at(end - 1).isLetterOrNumber()) --end;
    return word.mid(begin, end - begin).toCaseFolded();
}
}  // namespace

TextRecognitionService::TextRecognitionService(TextRecognizer* recognizer, QObject* parent)
    : QObject(parent), recognizer_(recognizer) {}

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
    if (!recognizer) {
        Log::line(QStringLiteral("⚠️ TextRecognitionService: No text recognition available"));
        deliver({});
        return;
    }
    QThreadPool::globalInstance()->start([recognizer, keywords, image, deliver = std::move(deliver)] {
        deliver(match(keywords, recognizer->recognize(image)));
    });
}

TextRecognitionService::Matches TextRecognitionService::match(const QStringList& keywords,
                                                              const QList<TextRecognizer::Word>& words) {
    QStringList seen;
    seen.reserve(words.size());
    for (const TextRecognizer::Word& w : words) seen << normalized(w.text);

    Matches matches;
    for (const QString& keyword : keywords) {
        QStringList parts;
        for (const QString& part : keyword.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (const QString p = normalized(part); !p.isEmpty()) parts << p;
        if (parts.isEmpty()) continue;
        QList<QRectF> found;
        for (qsizetype i = 0; i + parts.size() <= seen.size(); ++i) {
            bool all = true;
            for (qsizetype k = 0; all && k < parts.size(); ++k) all = seen.at(i + k) == parts.at(k);
            if (!all) continue;
            QRectF box = words.at(i).box;
            for (qsizetype k = 1; k < parts.size(); ++k) box = box.united(words.at(i + k).box);
            found << box;
        }
        if (!found.isEmpty()) matches.insert(keyword, found);
    }
    return matches;
}
