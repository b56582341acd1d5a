/*
 * Derives a sample's width in bytes and its log text from the sample type; a new enumerator needs
 * a case in both switches, or it reports 4 bytes and an empty type name.
 */
#include "platform/AudioFormat.h"

int AudioFormat::bytesPerSample() const {
    switch (sampleFormat) {
    case SampleFormat::float32: return 4;
    case SampleFormat::int16: return 2;
    case SampleFormat::int32: return 4;
    }
    return 4;
}

QString AudioFormat::sampleFormatDescription() const {
    QString type;
    switch (sampleFormat) {
    case SampleFormat::float32: type = QStringLiteral("Float32"); break;
    case SampleFormat::int16: type = QStringLiteral("Int16"); break;
    case SampleFormat::int32: type = QStringLiteral("Int32"); break;
    }
    return QStringLiteral("%1, %2 ch, deinterleaved").arg(type).arg(channelCount);
}
