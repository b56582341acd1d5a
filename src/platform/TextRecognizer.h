#pragma once
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

// Text recognition in an image. Blocking: callers run it on a worker; may run concurrently.
class TextRecognizer {
public:
    struct Word {
        QString text;
        QRectF box;  // image pixels, origin top left
    };
    virtual ~TextRecognizer() = default;
    virtual QList<Word> recognize(const QImage& image) = 0;
};
