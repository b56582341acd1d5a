// The line another start hands over, apart from the socket so it builds on its own.
#include "platform/linux/LocalSingleInstance.h"

#include <QStringDecoder>

LocalSingleInstance::LineRead LocalSingleInstance::readLine(const QByteArray& pending) {
    LineRead read;
    const QByteArray head = pending.left(kMaxMessageBytes + 1);
    const qsizetype end = head.indexOf('\n');
    if (end < 0) {
        if (head.size() > kMaxMessageBytes) read.kind = LineRead::Kind::tooLong;
        return read;
    }
    read.consumed = end + 1;
    // Stateless: a line that ends inside a character is an error, not a shorter line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString message = decoder(head.left(end));
    if (decoder.hasError()) {
        read.kind = LineRead::Kind::notUtf8;
        return read;
    }
    read.kind = LineRead::Kind::line;
    read.message = message;
    return read;
}
