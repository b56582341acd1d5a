#pragma once
#include "recording/AudioSamples.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Live speech recognition on buffers fed by the recorder: partial transcriptions
// and the recogniser's own start-of-speech signal.
//
// startListening and stopListening are called on the main thread,
// processAudioBuffer on the audio thread. Handlers run on the recogniser's own
// thread. After stopListening returns no handler of that session runs again.
// Files are recognised apart from the live session (recognizeFile).
class SpeechRecognizer {
public:
    struct Language {
        QString displayName;  // "English"
        QString locale;       // "en-US"
    };
    struct Error {
        int code = 0;
        QString message;
    };
    // text, final flag, error (a session that ended unsuccessfully)
    using ResultHandler = std::function<void(const QString& text, bool isFinal, const std::optional<Error>& error)>;

    // The code reported for a stretch of audio without speech.
    static constexpr int kNoSpeechErrorCode = 1110;

    virtual ~SpeechRecognizer() = default;

    // Ends any earlier session and starts a new one. Returns the reason when no
    // recogniser can be made for the language.
    virtual std::optional<QString> startListening(const Language& language, bool forceOffline,
                                                  ResultHandler onResult) = 0;
    // Handler for the recogniser's start-of-speech signal of the current session.
    virtual void setOnSpeechDetected(std::function<void()> handler) = 0;
    // Appends a copy of the samples to the current session; nothing when none.
    virtual void processAudioBuffer(const AudioSamples& samples) = 0;
    // Safe to call when nothing is listening.
    virtual void stopListening() = 0;
    // True while the current session's audio waits for the recogniser to get ready
    // or catch up: its start-of-speech signal may come late, or for a short session
    // not before the stop. Any thread.
    virtual bool isWarmingUp() const { return false; }
    // The outcome of recognising a whole file: its text, or an error. A file without
    // speech gives code kNoSpeechErrorCode.
    struct FileResult {
        QString text;
        std::optional<Error> error;
    };
    // The code for a locale no recogniser serves.
    static constexpr int kUnavailableErrorCode = 1;
    // The code for a file that cannot be read or decoded.
    static constexpr int kUnreadableFileErrorCode = 2;

    // Recognises a whole file on a decoder of its own, so it runs beside any live
    // session and leaves it alone. Blocking: call it on a worker, never on the main
    // thread. Several calls at once are served one after another.
    virtual FileResult recognizeFile(const QString& path, const Language& language) {
        (void)path;
        (void)language;
        return FileResult{{}, Error{kUnavailableErrorCode, QStringLiteral("recognizerUnavailable")}};
    }

    // The locales a session can be started for ("en-US"; an underscore form names
    // the same locale). Any thread. A recogniser that only relays to another one
    // and has not said reports none.
    virtual QStringList supportedLocales() const { return {}; }
};
