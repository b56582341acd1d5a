#pragma once
#include "platform/AudioInput.h"

#include <QHash>
#include <QStringList>
#include <condition_variable>
#include <mutex>

// A scripted sound server. The test sets the sources, the default and its format,
// and feeds PCM, which reaches the capture callback on the feeding thread in
// buffers of the requested size. Keeps a log of what was asked of it:
// "start <rate> <channels>", "stop", "setDefault <id>", "watch", "unwatch".
class FakeAudioInput final : public AudioInput {
public:
    bool sources(std::vector<Source>* out, QString* error) override;
    std::optional<QString> defaultSource(QString* error) override;
    bool setDefaultSource(const QString& id, QString* error) override;
    AudioFormat defaultSourceFormat(QString* error) override;
    bool startCapture(const AudioFormat& format, int framesPerBuffer, CaptureCallback callback,
                      QString* error) override;
    void stopCapture() override;
    bool isCapturing() const override;
    bool watchSources(std::function<void()> onChange, QString* error) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    // Scripting.
    void setSources(std::vector<Source> sources);
    void addSource(const QString& id, const QString& name, bool isMonitor = false);
    void removeSource(const QString& id);
    void setDefault(std::optional<QString> id);
    void setFormat(const QString& id, AudioFormat format);  // format of that source as default
    void failListingWith(QString error);                    // empty: stop failing
    void failStartWith(QString error);
    void failSetDefaultWith(QString error);
    void failWatchWith(QString error);
    // The server cannot be asked at all: every call fails with `error` (empty: reachable again).
    void setUnreachable(QString error);
    // While held, asking for the default source's format waits: a server slow to answer.
    void holdFormatQueries(bool hold);

    // Feeding: interleaved float samples, cut into buffers of the capture size in
    // the capture format (a partial last buffer is kept for the next feed).
    int feedInterleaved(const std::vector<float>& samples);
    // Hands one prepared buffer to the capture callback as it is.
    bool deliver(std::shared_ptr<PcmBuffer> buffer);
    // 16-bit PCM WAV file, fed like feedInterleaved(); returns buffers delivered.
    int feedWavFile(const QString& path);
    // The server ends the stream (device gone) and reports it.
    void endCapture();
    void fireSourcesChanged();
    void fireConfigurationChange();

    QStringList log() const;
    void clearLog();
    // Calls of the interface made on the main thread (the real server may not answer there).
    int mainThreadCalls() const;
    int captureStarts() const;
    AudioFormat captureFormat() const;
    int framesPerBuffer() const;  // as the last start asked

private:
    mutable std::mutex mutex_;
    std::vector<Source> sources_;
    std::optional<QString> default_;
    QHash<QString, AudioFormat> formats_;
    QString listingError_, startError_, setDefaultError_, watchError_, unreachable_;
    bool capturing_ = false;
    AudioFormat captureFormat_;
    int framesPerBuffer_ = 1024;
    CaptureCallback callback_;
    std::vector<float> pending_;
    std::function<void()> onSourcesChanged_;
    std::function<void()> onConfigurationChange_;
    QStringList log_;
    int starts_ = 0;
    int mainThreadCalls_ = 0;
    bool holdFormats_ = false;
    std::condition_variable released_;
    void noteCaller();  // mutex_ held
};
