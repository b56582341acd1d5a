#pragma once
#include "platform/AudioFormat.h"
#include "platform/PcmBuffer.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The desktop's sound server, as the audio layer uses it: the list of sources,
// the default input, and one capture stream from the default input.
//
// Sources are named by the server's stable source name. A monitor source (the
// loopback of an output) is listed with `isMonitor` set; capture always reads
// the current default source, whatever kind it is.
//
// Every call may wait on the server (bounded to about a second), so none is
// made on the main thread. Callbacks run on threads of the implementation,
// never on the caller's, and must not call back into this object.
class AudioInput {
public:
    // What the user is told wherever the server does not answer (the overlay, the
    // tray's tooltip, the microphone's permission row): one wording everywhere.
    static inline const QString kUnreachableText = QStringLiteral("Sound server not reachable");

    struct Source {
        QString id;    // source name
        QString name;  // human-readable description
        bool isMonitor = false;
    };

    // Called on the capture thread with each new buffer; the buffer is the
    // callee's to keep or modify.
    using CaptureCallback = std::function<void(std::shared_ptr<PcmBuffer>)>;

    virtual ~AudioInput() = default;

    // Every source the server has (monitors included), in the server's order.
    // Returns false with `error` set when the server cannot be asked.
    virtual bool sources(std::vector<Source>* out, QString* error) = 0;
    // The default source's name; nothing when there is none or on failure.
    virtual std::optional<QString> defaultSource(QString* error) = 0;
    // Makes `id` the default source. Returns false with `error` set on failure.
    virtual bool setDefaultSource(const QString& id, QString* error) = 0;
    // The default source's rate and channel count, as float samples; an invalid
    // format (0 Hz, 0 channels) when there is no default source, or with `error`
    // set when the server cannot be asked.
    virtual AudioFormat defaultSourceFormat(QString* error) = 0;

    // Opens the capture stream on the default source, delivering buffers of
    // exactly `framesPerBuffer` frames in `format`. Any previous stream is
    // closed first. Returns false with `error` set when it cannot start.
    virtual bool startCapture(const AudioFormat& format, int framesPerBuffer, CaptureCallback callback,
                              QString* error) = 0;
    // Closes the stream. When it returns, no capture callback is running and none
    // will run. Must not be called from the capture callback.
    virtual void stopCapture() = 0;
    // The stream is open and has not been ended by the server.
    virtual bool isCapturing() const = 0;

    // Called when a source appears or disappears, or the default source may have
    // changed. nullptr removes the watch.
    // Returns false with `error` set when the watch cannot be installed.
    virtual bool watchSources(std::function<void()> onChange, QString* error) = 0;
    // Called when the running capture stream moved to another source or was
    // ended by the server. nullptr removes the handler.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};
