// After the conversion: the speech verdict, the context of the modes that use
// it, the upload (or the text streamed on the device while offline), and the
// outcome of the dictation.
#include "recording/AudioRecorder.h"
#include "recording/AudioRecorderDictation.h"
#include "recording/AudioRecorderGate.h"

#include "delivery/ResponseProcessor.h"
#include "delivery/SelectionManager.h"
#include "history/TranscriptionHistoryManager.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/RoundedWaveformWindow.h"
#include "overlay/WaveformAudioProcessor.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "recording/AudioFeedback.h"
#include "statusbar/StatusBarStateManager.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/ServiceEndpoints.h"
#include "transcription/TranscriptionService.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <algorithm>

namespace {
// stopRecording requests the transcribing state under this same text, and the three outcome
// methods below remove it by this name. If the two spellings differed, the removal would not match
// the request.
const QString kTranscriptionRequester = QStringLiteral("TranscriptionService");

// Shortens text for the log. The dots are added even when nothing was cut, so "hello" is logged as
// "hello...".
QString preview(const QString& text) { return text.left(50) + QStringLiteral("..."); }

// Whether a recording outlives its upload: only when the user keeps recordings and
// privacy mode, which promises that no recording is saved, is off.
bool keepsRecording(const Defaults& defaults) {
    // Both settings count as off while unset, so without a stored choice the recording is not
    // kept.
    return defaults.boolOr(QStringLiteral("keep_audio_recordings"), false) &&
           !defaults.boolOr(QStringLiteral("PrivacyModeEnabled"), false);
}
}  // namespace

// Deletes on the file queue, which is also where saveStreamedRecording writes the M4A. A removal
// queued after that save therefore meets the finished file. Run directly, it could come too early,
// and the save would then put the file back.
void AudioRecorder::removeRecordingFile(const QString& path) {
    removals_.async([path] {
        // QFile::remove just returns false for a file that does not exist, so a path that was
        // never written or is already gone needs no check.
        QFile::remove(path);
        // Where the M4A could not be written its WAV stayed: it goes with it.
        if (path.endsWith(QLatin1String(".m4a"))) {
            // Undoes the naming in stopRecording: "/r/a.m4a" gives the folder "/r" and the base
            // name "a", hence "/r/a.wav". completeBaseName cuts at the last dot, so a name with
            // further dots keeps them.
            const QFileInfo m4a(path);
            QFile::remove(m4a.path() + QLatin1Char('/') + m4a.completeBaseName() + QStringLiteral(".wav"));
        }
    });
}

// Entered from the task posted at the end of the background finalisation. A dictation without
// speech ends here; any other goes on to continueWithContext, at once or from the context
// callback. The last argument is ignored, because fileURL already names the file to use, M4A or
// WAV.
void AudioRecorder::conversionFinished(std::shared_ptr<Dictation> dictation, const QString& fileURL, bool) {
    Log::line(QStringLiteral("🧠 Starting Async Processing Pipeline (TraceID: ") + dictation->traceID +
              QStringLiteral(")..."));
    // This branch clears away just the file and the overlays. The history item, the session token
    // and the status request of a silent recording are settled by the task that stopRecording
    // posts.
    if (!dictation->wasSpeechDetected) {
        Log::line(QStringLiteral("🔇 No speech/sound detected - Skipping API call"));
        removeRecordingFile(fileURL);
        if (roundedWaveformWindow_) roundedWaveformWindow_->showNoSpeechDetectedMessage();
        if (horizontalWaveformWindow_) horizontalWaveformWindow_->hideAfterLoading(std::nullopt);
        return;
    }
    const ProcessingMode mode = dictation->mode;
    // The other modes go on without waiting for a capture, and both the context and the window
    // identifier stay unset in their request.
    if (mode != ProcessingMode::detectIntent && mode != ProcessingMode::action) {
        Log::line(QStringLiteral("🚫 Context Capture Skipped (Mode: ") + ProcessingModes::caseName(mode) +
                  QStringLiteral(")"));
        continueWithContext(dictation, fileURL, std::nullopt, std::nullopt);
        return;
    }
    // The clock starts here and not where a parallel capture began, so the time logged below is
    // the wait that was left. A capture that finished while the audio was being converted logs
    // close to 0.0000s.
    const std::int64_t startedMs = d_.clock->monotonicMs();
    std::shared_ptr<Gate> gate = gate_;
    // The capture can answer after the recorder is gone, so the callback holds the gate and not
    // the recorder, and asks the gate before it touches anything. The dictation is shared and
    // stays valid until the callback is released.
    auto captured = [gate, dictation, fileURL, startedMs](const std::optional<QString>& context) {
        if (!gate->isAlive()) return;
        AudioRecorder& self = *gate->recorder;
        // Asked for after the context has arrived, so it names the window focused at that moment.
        // It stays unset without a target application or a workspace.
        std::optional<QString> windowID;
        if (dictation->targetApp && self.d_.workspace)
            windowID = self.d_.workspace->focusedWindowIdentifier(*dictation->targetApp);
        const double elapsed = static_cast<double>(self.d_.clock->monotonicMs() - startedMs) / 1000.0;
        Log::line(QStringLiteral("⏱️ Context Capture: ") + QString::asprintf("%.4fs", elapsed) +
                  QStringLiteral(" - App: ") +
                  (dictation->targetApp && !dictation->targetApp->localizedName.isEmpty()
                       ? dictation->targetApp->localizedName
                       : QStringLiteral("Unknown")));
        self.continueWithContext(dictation, fileURL, context, windowID);
    };
    // The task was copied into the dictation at the stop, so what is awaited is the capture of
    // this recording even if a newer one has begun since.
    if (!dictation->contextTask) {
        Log::line(QStringLiteral("⚠️ Parallel capture missing, capturing sequentially..."));
        d_.selection->captureSelectedTextAsync(dictation->targetApp, captured);
    } else {
        Log::line(QStringLiteral("⚡️ Awaiting parallel context capture..."));
        // The same callback serves both branches, so the upload starts from one place whichever
        // way the text was captured.
        dictation->contextTask->then(captured);
    }
}

// Ends in one of two ways: offline, the text streamed on the device is wrapped as a finished
// response and handled at once; otherwise the audio is loaded on a pool thread and sent. The
// context and window identifier given here are used by the upload alone.
void AudioRecorder::continueWithContext(const std::shared_ptr<Dictation>& dictation, const QString& fileURL,
                                        const std::optional<QString>& context,
                                        const std::optional<QString>& windowID) {
    Log::line(QStringLiteral("🚀 Triggering Transcription Service..."));
    // Both conditions are needed. Without a network but with offline mode off, the upload is still
    // attempted and its error takes the normal failure path.
    if (d_.network->currentStatus() == NetworkStatus::offline &&
        d_.defaults->boolOr(QStringLiteral("OfflineModeEnabled"), false)) {
        Log::line(QStringLiteral("📡 Handling Offline Streaming Result..."));
        const QString text = streamingTranscription_;
        if (text.isEmpty()) {
            // Speech was heard but the device recognised nothing: that is no result.
            const TranscriptionError error = TranscriptionError::of(TranscriptionError::Kind::emptyTranscription);
            Log::line(QStringLiteral("❌ Transcription Failed: ") + error.description());
            transcriptionFailed(dictation, fileURL, error);
            return;
        }
        // Shaped like a completed answer of the service, so that sounds, delivery and history run
        // through the same transcriptionSucceeded as an online result.
        TranscriptionResponse response;
        response.message = text;
        response.localUID = dictation->traceID;
        response.mode = ProcessingModes::apiModeString(dictation->mode);
        response.context = text;
        response.isOffline = true;
        response.confidence = 1.0f;
        response.isPending = false;
        response.status = QStringLiteral("completed");
        Log::line(QStringLiteral("✅ Transcription Success: ") + preview(response.message));
        transcriptionSucceeded(dictation, fileURL, response);
        return;
    }

    Log::line(QStringLiteral("📡 TranscriptionService.transcribe called"));
    std::shared_ptr<Gate> gate = gate_;
    // backgroundSteps_ counts work still in flight. One upload takes it up by one here, down when
    // the loaded data comes back, up again for the request and down at its answer. A new exit
    // between these points must keep the pairs balanced.
    ++backgroundSteps_;
    // Reading the file may block, so it is done on a pool thread. That thread uses its captured
    // copies and reaches the recorder through the gate.
    QThreadPool::globalInstance()->start([gate, dictation, fileURL, context, windowID] {
        // Unset means that the file could not be opened, while set but empty means that it held
        // nothing. The two become different errors below.
        std::optional<QByteArray> data;
        // After a streamed encoding the M4A may not be on disk yet, so the bytes in memory must be
        // used. They are absent when the whole WAV was converted or is sent itself, and the file
        // is then read.
        if (dictation->m4aBytes && fileURL == dictation->m4aPath) {
            data = *dictation->m4aBytes;
        } else {
            QFile file(fileURL);
            if (file.open(QIODevice::ReadOnly)) data = file.readAll();
        }
        gate->enter([&] {
            gate->recorder->post([dictation, fileURL, context, windowID, data](AudioRecorder& self) {
                // Lowered before the checks, so the early return for unusable audio leaves the
                // count right as well.
                --self.backgroundSteps_;
                if (!data || data->isEmpty()) {
                    const TranscriptionError error = TranscriptionError::of(
                        data ? TranscriptionError::Kind::emptyAudioFile : TranscriptionError::Kind::fileReadError);
                    Log::line(QStringLiteral("❌ Transcription Failed: ") + error.description());
                    self.transcriptionFailed(dictation, fileURL, error);
                    return;
                }
                Log::line(QStringLiteral("🆔 Generated local UID: ") + dictation->traceID);
                Log::line(QStringLiteral("📡 Sending to: ") +
                          ServiceEndpoints::apiUrl(*self.d_.defaults, QStringLiteral("/api/transcribe")).toString());
                TranscriptionService::Request request;
                // QByteArray shares its contents implicitly, so this does not duplicate the audio.
                request.audioData = *data;
                request.fileName = QFileInfo(fileURL).fileName();
                // The trace ID is also the key of the history item, which ties the request to the
                // entry that its result will update.
                request.localUID = dictation->traceID;
                request.mode = dictation->mode;
                request.context = context;
                request.keyUsed = dictation->key;
                if (dictation->targetApp) {
                    request.applicationName = dictation->targetApp->localizedName;
                    request.bundleIdentifier = dictation->targetApp->bundleIdentifier;
                }
                request.windowIdentifier = windowID;
                ++self.backgroundSteps_;
                // The request may outlast the recorder. QPointer turns null when the recorder is
                // destroyed, and the answer is then dropped.
                QPointer<AudioRecorder> guard(&self);
                self.transcriptionService_.attemptTranscription(
                    std::move(request), [guard, dictation, fileURL](const TranscriptionService::Result& result) {
                        if (!guard) return;
                        --guard->backgroundSteps_;
                        // Tested first because a queued request also carries a response. Taken as
                        // a success, it would be delivered as if its text were final.
                        if (result.response && result.response->isPending) {
                            guard->transcriptionPending(dictation, fileURL);
                        } else if (result.response) {
                            Log::line(QStringLiteral("✅ Transcription Success: ") +
                                      preview(result.response->message));
                            guard->transcriptionSucceeded(dictation, fileURL, *result.response);
                        } else {
                            // An answer with neither a response nor an error is treated as an
                            // invalid response, so the failure path has a description to log and
                            // store.
                            const TranscriptionError error = result.error.value_or(
                                TranscriptionError::of(TranscriptionError::Kind::invalidResponse));
                            Log::line(QStringLiteral("❌ Transcription Failed: ") + error.description());
                            guard->transcriptionFailed(dictation, fileURL, error);
                        }
                    });
            });
        });
    });
}

// Ends the session activity just when it is still the one this dictation started. If sessionToken_
// has been replaced since, say by a newer dictation, the tokens differ and the newer activity goes
// on. The dictation holds its token weakly, so lock() gives null once it was released or if none
// was set.
void AudioRecorder::endProcessingActivity(const std::shared_ptr<Dictation>& dictation) {
    const ActivityTokenRef mine = dictation->processingToken.lock();
    if (mine && sessionToken_ == mine) sessionToken_.reset();
}

void AudioRecorder::transcriptionSucceeded(const std::shared_ptr<Dictation>& dictation, const QString& fileURL,
                                           const TranscriptionResponse& response) {
    // The order of the cases matters. Onboarding silences the sound in any case. An action result
    // leaves it to the action, unless the text was typed live: that response is not processed
    // below, so no action would follow to play one.
    if (onboardingVisible())
        Log::line(QStringLiteral("🎓 AudioRecorder: Onboarding active - skipping success sound"));
    else if (!dictation->typedLive && ResponseProcessor::goesToActions(response))
        Log::line(QStringLiteral("⚡ AudioRecorder: Action result - the action's outcome plays the sound"));
    else
        d_.feedback->playSuccessSound();
    Log::line(QStringLiteral("🗑️ Cleanup: Deleting recording file (Mandatory)..."));
    // The setting for keeping recordings is not asked here; it decides after a failure or while a
    // result is pending.
    removeRecordingFile(fileURL);
    // Text typed live is already in the application; pasting it would double it.
    if (!dictation->typedLive) d_.responses->process(response);
    // Also called for text that was typed live, since it reports the result and does not deliver
    // it.
    if (onTranscriptionResult) onTranscriptionResult(response.message);
    HistoryUpdate update;
    update.text = response.message;
    update.apiUID = response.uid;
    update.audioTranscription = response.audioTranscription;
    update.processingText = response.processedTranscription;
    update.context = response.context;
    update.wordTimings = response.wordTimings;
    d_.history->updateItemStatus(dictation->traceID, HistoryItemStatus::completed, update);
    endProcessingActivity(dictation);
    d_.status->removeStateRequest(kTranscriptionRequester);
}

void AudioRecorder::transcriptionFailed(const std::shared_ptr<Dictation>& dictation, const QString& fileURL,
                                        const TranscriptionError& error) {
    d_.feedback->playErrorSound();
    // Read once, so that naming the kept file and removing it further down cannot both happen or
    // both be skipped.
    const bool keep = keepsRecording(*d_.defaults);
    HistoryUpdate update;
    update.errorMessage = error.description();
    // Must come before nameKeptRecording, whose posted step gives up unless the item already has
    // the failed status.
    d_.history->updateItemStatus(dictation->traceID, HistoryItemStatus::failed, update);
    if (keep) nameKeptRecording(dictation, fileURL, HistoryItemStatus::failed, update.errorMessage);
    // The overlay is small: a few words that show whole and then go; the history keeps the rest.
    Log::line(QStringLiteral("❌ AudioRecorder: transcription failed - ") + error.description());
    showFailureOnOverlays(overlayTextOf(error));
    endProcessingActivity(dictation);
    if (!keep) removeRecordingFile(fileURL);
    d_.status->removeStateRequest(kTranscriptionRequester);
}

// Works in two hops: the file queue checks that the file exists, then a task posted to the
// recorder updates the item. The status passed in is the one the item is expected to have still
// when that task runs.
void AudioRecorder::nameKeptRecording(const std::shared_ptr<Dictation>& dictation, const QString& fileURL,
                                      HistoryItemStatus status, const std::optional<QString>& errorMessage) {
    // The item names the file that is kept, not the WAV it replaced. The M4A encoded while
    // recording is written on the file queue behind the upload, so a fast reply can come
    // before it is on disk: the file is looked for on that queue, after its writing.
    std::shared_ptr<Gate> gate = gate_;
    removals_.async([gate, uid = dictation->traceID, fileURL, status, errorMessage] {
        // If the M4A could not be saved there is nothing to name, and the item keeps the WAV path
        // it was added with.
        if (!QFileInfo(fileURL).isFile()) return;
        gate->enter([&] {
            gate->recorder->post([uid, fileURL, status, errorMessage](AudioRecorder& self) {
                const QList<TranscriptionHistoryItem>& items = self.d_.history->items();
                const auto it = std::find_if(items.begin(), items.end(),
                                             [&](const TranscriptionHistoryItem& i) { return i.uid == uid; });
                // A result that came meanwhile has settled the item (and the file) already.
                if (it == items.end() || it->status != status) return;
                HistoryUpdate update;
                update.errorMessage = errorMessage;
                // Carried over from the item, so that the update which adds the path brings the
                // existing error code along.
                update.errorCode = it->errorCode;
                update.audioFilePath = fileURL;
                self.d_.history->updateItemStatus(uid, status, update);
            });
        });
    });
}

// Unlike the other two outcomes this plays no sound and delivers nothing. It closes what belongs
// to the dictation on screen and leaves the text to a later result.
void AudioRecorder::transcriptionPending(const std::shared_ptr<Dictation>& dictation, const QString& fileURL) {
    // The service queued the work: the item stays pending until its result
    // arrives (or times out), and the file is kept only as after a failure.
    Log::line(QStringLiteral("⏳ Transcription queued by the service - the result arrives later (TraceID: ") +
              dictation->traceID + QStringLiteral(")"));
    const bool keep = keepsRecording(*d_.defaults);
    if (keep) nameKeptRecording(dictation, fileURL, HistoryItemStatus::pending, std::nullopt);
    else removeRecordingFile(fileURL);
    if (roundedWaveformWindow_) roundedWaveformWindow_->hide(true);
    if (horizontalWaveformWindow_) horizontalWaveformWindow_->hideAfterLoading(std::nullopt);
    endProcessingActivity(dictation);
    // Dropped although the result is still to come, so the transcribing state does not last for as
    // long as the service keeps the work queued.
    d_.status->removeStateRequest(kTranscriptionRequester);
}
