#pragma once
#include "recording/LibavAacOutput.h"

#include <QObject>
#include <QString>
#include <functional>

// Converts a recording to AAC in an M4A container, in process, on a worker
// thread. The output is written only when the whole conversion succeeds; a
// failed conversion leaves no partial file behind.
class AudioConverter {
public:
    static constexpr int kBitRate = LibavAacOutput::kBitRatePerChannel;  // per channel

    // Calls `completion` exactly once with true when the output file was written:
    // on `context`'s thread when a context is given (dropped if it is gone by
    // then), otherwise on the worker. When the encoder is not available the
    // completion runs at once with false.
    static void convertAudio(const QString& inputPath, const QString& outputPath, QObject* context,
                             std::function<void(bool)> completion);

    // The blocking conversion itself; returns an empty text on success, else
    // what went wrong. Writes no log line.
    static QString convertBlocking(const QString& inputPath, const QString& outputPath);
    static bool encoderAvailable();
};
