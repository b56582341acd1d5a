// The stop of a recording: the early ends, the speech gate, and the background
// finalisation that turns the WAV into the M4A handed to the pipeline.
#include "recording/AudioRecorder.h"
#include "recording/AudioRecorderDictation.h"
#include "recording/AudioRecorderGate.h"

#include "diagnostics/TimingLogService.h"
#include "history/TranscriptionHistoryManager.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/RoundedWaveformWindow.h"
#include "overlay/WaveformAudioProcessor.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "recording/AacStreamEncoder.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioConverter.h"
#include "recording/AudioFeedback.h"
#include "recording/AudioFileWriter.h"
#include "recording/RealtimeTyper.h"
#include "recording/SessionStateManager.h"
#include "recording/SpeechDetectionService.h"
#include "recording/SpeechGate.h"
#include "recording/SystemVolumeService.h"
#include "statusbar/StatusBarStateManager.h"
#include "transcription/APISessionManager.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace {

// Translates the recorder's mode into the one stored in the history. The mapping loses detail:
// detectIntent and screenIntelligence both become processing, so the original mode cannot be read
// back from an item.
TranscriptionMode historyMode(ProcessingMode mode) {
    switch (mode) {
    case ProcessingMode::transcribeOnly: return TranscriptionMode::transcription;
    case ProcessingMode::detectIntent: return TranscriptionMode::processing;
    case ProcessingMode::action: return TranscriptionMode::action;
    case ProcessingMode::translation: return TranscriptionMode::translation;
    case ProcessingMode::screenIntelligence: return TranscriptionMode::processing;
    }
    // Reached just by a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point here when a mode is added.
    return TranscriptionMode::transcription;
}

QString levelText(float value) { return QString::asprintf("%.4f", static_cast<double>(value)); }

// QSet has no fixed iteration order, so the names are sorted to make log lines comparable. The set
// {b, a} gives ["a", "b"], and an empty set gives [].
QString setText(const QSet<QString>& set) {
    QStringList names(set.begin(), set.end());
    names.sort();
    for (QString& n : names) n = QLatin1Char('"') + n + QLatin1Char('"');
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// "📊 Conversion Stats: <in>b -> <out>b (Saved <n>%)"; a larger output gives a negative saving.
void logConversionStats(const QString& input, const QString& output) {
    // The test for a size above zero also protects the division below.
    const QFileInfo in(input), out(output);
    if (!in.exists() || !out.exists() || in.size() <= 0) return;
    // From 1000 to 250 bytes is 750 / 1000 * 100 = 75; from 1000 to 1500 it is -50. The cast drops
    // the fraction towards zero.
    const auto saved = static_cast<long long>(static_cast<double>(in.size() - out.size()) /
                                              static_cast<double>(in.size()) * 100.0);
    Log::line(QStringLiteral("📊 Conversion Stats: %1b -> %2b (Saved %3%)").arg(in.size()).arg(out.size()).arg(saved));
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Both callers close the writer first, so the size logged is that of the completed WAV. A missing
// file is reported, but the duration and trace ID are logged all the same.
void logSavedRecording(const QString& path, double duration, const QString& traceID) {
    const QFileInfo info(path);
    if (!info.exists()) {
        Log::line(QStringLiteral("❌ ERROR: File NOT found at expected path: ") + path);
        Log::line(QStringLiteral("   Did AudioFileWriter receive any buffers?"));
    } else {
        Log::line(QStringLiteral("💾 Recording saved to: ") + path);
        Log::line(QStringLiteral("📊 File Size: %1 bytes").arg(info.size()));
    }
    Log::line(QStringLiteral("📝 Finalized Audio File: ") + info.fileName());
    Log::line(QStringLiteral("⏱️ Duration: ") + QString::asprintf("%.3f", duration) + QStringLiteral("s"));
    Log::line(QStringLiteral("🆔 Unified Trace ID: ") + traceID);
}

}  // namespace

// Passes through a series of early ends, namely a start still pending, a lasting error on show, no
// writer and a nearly empty file. Past those it judges the speech, copies the recording's state
// into a Dictation and leaves the rest to the pool, the file queue and posted tasks. Each early
// end has to undo what the start had set up by then.
void AudioRecorder::stopRecording() {
    Log::line(QStringLiteral("🛑 AudioRecorder: Stopping recording at ") +
              d_.clock->now().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000"));
    // Posted ahead of the early returns, so the recorder's own status request is dropped on those
    // paths too.
    post([](AudioRecorder& self) { self.d_.status->removeStateRequest(kConsumerID); });

    // The key was released before the delayed start fired. Cancelling the timer stops that start,
    // and the mute, the confirmation flag and the captured application are taken back with it.
    if (pendingRecordingWorkItem_ != Clock::kNoTimer) {
        Log::line(QStringLiteral("🛑 Key released during startup delay - Cancelling pending recording start"));
        d_.clock->cancel(pendingRecordingWorkItem_);
        pendingRecordingWorkItem_ = Clock::kNoTimer;
        unmuteOutput();
        isColdRecordingConfirmed_ = false;
        capturedTargetApp_.reset();
        // If a recording is running in spite of the pending timer, the method goes on and stops it
        // in the normal way.
        if (!isRecording_.load()) {
            Log::line(QStringLiteral("⚠️ Recording was cancelled before it started."));
            return;
        }
    }

    if (isShowingPersistentError_) {
        Log::line(QStringLiteral("⏳ Key released while showing persistent error - scheduling fade out in 1.5s"));
        // Cleared before the return, so the next stop is not mistaken for the release that follows
        // an error.
        isShowingPersistentError_ = false;
        if (horizontalWaveformWindow_) horizontalWaveformWindow_->hideWithDelay(1.5);
        if (roundedWaveformWindow_) roundedWaveformWindow_->hideWithDelay(1.5);
        return;
    }

    // The writer marks a recording in progress. It is taken away further down, so a second stop
    // ends here and cannot finalise the same file twice.
    if (!currentWriter()) {
        Log::line(QStringLiteral("🛡️ stopRecording ignored (already stopped)"));
        if (startRefused_) {
            // The refused start had still muted the output and published the
            // recording; nothing else would ever undo that.
            startRefused_ = false;
            isColdRecordingConfirmed_ = false;
            speechDetectionService_->stopDetection();
            unmuteOutput();
            sessionToken_.reset();
            if (roundedWaveformWindow_) roundedWaveformWindow_->hide(true);
            if (horizontalWaveformWindow_) horizontalWaveformWindow_->hide(0.05, true);
        }
        return;
    }

    // The engine parts are stopped before the writer is taken and its byte count is read.
    stopAudioEngineComponents();
    isRecording_ = false;
    recordingStopTimeMs_ = d_.clock->monotonicMs();
    if (!activeMonitors_.isEmpty()) {
        Log::line(QStringLiteral("♻️ Restoring active monitors (") + setText(activeMonitors_) +
                  QStringLiteral(") after recording..."));
        // Added before the queued restart, so the set already lists the source under which
        // monitoring is started again.
        activeMonitors_.insert(kRestorationSource);
        std::shared_ptr<Gate> gate = gate_;
        // The restart runs on the audio queue, so this method does not wait for the engine. The
        // gate covers a recorder that goes away before the queue gets to it.
        audioQueue_.async([gate] {
            gate->enter([&] {
                gate->recorder->registerObserverIfNeeded();
                gate->recorder->d_.engine->startMonitoring(kRestorationSource);
            });
        });
    }

    speechDetectionService_->stopDetection();
    std::shared_ptr<AudioFileWriter> writer;
    std::shared_ptr<AacStreamEncoder> encoder;
    {
        // Writer and encoder are taken under one lock, so other code holding that lock finds both
        // or neither. The local shared pointers keep them alive for the background steps.
        std::lock_guard lock(writerMutex_);
        writer = std::exchange(audioFileWriter_, nullptr);
        encoder = std::exchange(streamEncoder_, nullptr);
    }

    // What the writer has given the file so far, as it counts it: the main thread
    // neither flushes the file nor asks the file system here.
    const qint64 size = recordingFileURL_ ? writer->writtenBytes() : 0;
    // Too little was written to be worth converting. A recording without a file path counts as 0
    // bytes.
    if (size < kMinimumFileBytes) {
        Log::line(QStringLiteral("⚠️ File extremely small (%1 bytes) - Discarding empty file").arg(size));
        // Nothing will ask for the encoded audio, so the encoder is dropped without being
        // finished.
        if (encoder) encoder->abandon();
        // Closed and removed on the file queue: an empty recording does not hold the main thread on the disk.
        removals_.async([writer, path = recordingFileURL_.value_or(QString())] {
            // Closed before it is removed, because some platforms refuse to delete a file that is
            // still open.
            writer->close();
            if (!path.isEmpty()) QFile::remove(path);
        });
        recordingFileURL_.reset();
        unmuteOutput();
        // Nothing follows this recording, so its activity and overlays end here.
        sessionToken_.reset();
        if (roundedWaveformWindow_) roundedWaveformWindow_->hide(true);
        if (horizontalWaveformWindow_) horizontalWaveformWindow_->hide(0.05, true);
        return;
    }

    // Read after stopDetection, and read once, so the values logged below are the ones the gate
    // judges. The detector's maximum is just logged; the gate gets the level measured by the
    // recorder.
    const SpeechDetectionService::DetectionMode mode = speechDetectionService_->currentMode();
    const bool detectorSaid = speechDetectionService_->isSpeechDetected();
    const float detectorMax = speechDetectionService_->maxRMS();
    const bool heard = hasDetectedSpeech_.load();
    const float recordedMax = maxRecordedRMS_.load();
    Log::line(QStringLiteral("🔍 VAD Gating Decision:"));
    Log::line(QStringLiteral("   - currentMode: ") + SpeechDetectionService::rawValue(mode));
    Log::line(QStringLiteral("   - speechDetectionService.isSpeechDetected: ") + boolText(detectorSaid));
    Log::line(QStringLiteral("   - hasDetectedSpeech (local): ") + boolText(heard));
    Log::line(QStringLiteral("   - maxRecordedRMS: ") + levelText(recordedMax));
    Log::line(QStringLiteral("   - speechDetectionService.maxRMS: ") + levelText(detectorMax));
    const SpeechGate speechGate{mode, detectorSaid, heard, recordedMax, vadThreshold(*d_.defaults)};
    const bool wasSpeechDetected = speechGate.verdict();
    if (!wasSpeechDetected) {
        switch (mode) {
        case SpeechDetectionService::DetectionMode::appleVAD:
            Log::line(QStringLiteral("🔇 Apple VAD said no speech. (Max RMS: ") + levelText(detectorMax) +
                      QStringLiteral(")"));
            break;
        case SpeechDetectionService::DetectionMode::rmsFallback:
            Log::line(QStringLiteral("🔇 RMS Fallback: No speech detected. UI never activated. Max RMS: ") +
                      levelText(detectorMax));
            break;
        case SpeechDetectionService::DetectionMode::disabled:
            Log::line(QStringLiteral("🔇 Speech Detection OFF: No sound detected. Max RMS: ") +
                      levelText(recordedMax));
            break;
        }
    }
    Log::line(QStringLiteral("🔍 Final effectiveSpeechDetected: ") + boolText(wasSpeechDetected));

    if (!currentRecordingID_)
        Log::line(QStringLiteral("⚠️ WARNING: currentRecordingID was nil in stopRecording. Generating new trace ID."));
    // One ID follows the dictation everywhere: as the key of its history item, as the local UID of
    // the request and in the logs. It is written in upper case without braces, and later lookups
    // compare that exact text.
    const QUuid recordingID = currentRecordingID_.value_or(QUuid::createUuid());
    // A copy of the recording's state. The background steps run while a new recording may already
    // be changing the members, so they must read from here.
    auto dictation = std::make_shared<Dictation>();
    dictation->traceID = recordingID.toString(QUuid::WithoutBraces).toUpper();
    dictation->mode = currentProcessingMode;
    dictation->key = currentKeyUsed_;
    dictation->targetApp = capturedTargetApp_;
    dictation->contextTask = pendingContextTask_;
    dictation->startTime = recordingStartTime_;
    dictation->duration =
        recordingStartTime_ ? static_cast<double>(recordingStartTime_->msecsTo(d_.clock->now())) / 1000.0 : 0.0;
    dictation->wasSpeechDetected = wasSpeechDetected;
    dictation->wavPath = recordingFileURL_.value_or(QString());
    dictation->m4aPath = QFileInfo(dictation->wavPath).path() + QLatin1Char('/') +
                         QFileInfo(dictation->wavPath).completeBaseName() + QStringLiteral(".m4a");
    // Needs both parts. If live typing was on but nothing had been typed, the result is still
    // delivered at the end.
    dictation->typedLive = typingThisDictation_ && typer_->hasTyped();
    const std::optional<QString> fileURL = recordingFileURL_;
    // The file now belongs to the background steps; a later cancel must not delete it.
    recordingFileURL_.reset();

    // Paired with the decrement in the posted task that calls conversionFinished, or with the one
    // on the early exit without a file.
    ++backgroundSteps_;
    std::shared_ptr<Gate> gate = gate_;
    QThreadPool::globalInstance()->start([gate, dictation, writer, encoder, hasURL = fileURL.has_value()] {
        // The writer and encoder are put away even when the recorder is gone, since this job holds
        // them. Just the count needs a living recorder, and it is lowered through the gate.
        if (!hasURL || !gate->isAlive()) {
            writer->close();
            if (encoder) encoder->abandon();
            if (!hasURL) gate->enter([&] { gate->recorder->post([](AudioRecorder& self) { --self.backgroundSteps_; }); });
            return;
        }
        const QString& path = dictation->wavPath;
        // The M4A was encoded in memory while recording; only the whole-file conversion
        // (from the WAV) is left when that did not work. Nothing on the way to the upload
        // touches the disk: the files are written and tidied behind it.
        bool converted = false;
        // Shared, so the upload and the later save to disk use the same bytes without copying
        // them.
        auto encoded = std::make_shared<QByteArray>();
        Log::line(QStringLiteral("🔄 Starting Audio Conversion (AVAssetExportSession)..."));
        // An empty answer means success and any other text is the reason for the failure. A
        // missing encoder gets a reason of its own and so falls into the conversion from the WAV.
        const QString streamed = encoder ? encoder->finish(encoded.get()) : QStringLiteral("no encoder");
        if (streamed.isEmpty()) {
            Log::line(QStringLiteral("✨ Conversion Successful: ") + QFileInfo(dictation->m4aPath).fileName());
            converted = true;
            dictation->m4aBytes = encoded;
        } else {
            // The pointer later tells the two conversions apart: set, the M4A still has to be
            // saved; null, it is already on disk and just the WAV needs removing.
            encoded.reset();
            // The converter reads the WAV from disk, so the file has to be completed first. The
            // streamed branch leaves this to saveStreamedRecording.
            writer->close();
            logSavedRecording(dictation->wavPath, dictation->duration, dictation->traceID);
            Log::line(QStringLiteral("⚠️ AAC encoding during the recording failed: ") + streamed);
            // Blocks until the conversion ends, which is acceptable on this pool thread but would
            // not be on the main one.
            const QString error = AudioConverter::convertBlocking(path, dictation->m4aPath);
            if (error.isEmpty()) {
                logConversionStats(path, dictation->m4aPath);
                Log::line(QStringLiteral("✨ Conversion Successful: ") + QFileInfo(dictation->m4aPath).fileName());
                converted = true;
            } else {
                Log::line(QStringLiteral("❌ Conversion Failed: ") + error);
            }
        }
        gate->enter([&] {
            AudioRecorder* recorder = gate->recorder;
            // The WAV is the fallback: it is replaced by the M4A path after a conversion that
            // worked, and otherwise uploaded as it is.
            QString handedOn = path;
            if (converted) {
                Log::line(QStringLiteral("✨ Conversion Successful: ") + QFileInfo(dictation->m4aPath).fileName());
                recorder->d_.api->markConversionComplete();
                // After a streamed encoding the size comes from memory, because the file is not
                // written until later.
                const qint64 m4aSize = encoded ? encoded->size() : QFileInfo(dictation->m4aPath).size();
                recorder->post([dictation, m4aSize](AudioRecorder& self) {
                    auto& timing = self.d_.api->currentE2ETiming();
                    if (!timing || m4aSize <= 0) return;
                    const double duration =
                        dictation->startTime
                            ? static_cast<double>(dictation->startTime->msecsTo(self.d_.clock->now())) / 1000.0
                            : 0.0;
                    timing->localUID = dictation->traceID;
                    timing->audioDurationSeconds = duration;
                    timing->audioFileSizeBytes = m4aSize;
                    timing->sampleRate = kSampleRate;
                    // Guards the division when the start time is unknown. For 80000 bytes over 10
                    // seconds the rate is 80000 * 8 / 10 = 64000 bits per second.
                    if (duration > 0)
                        timing->bitRate = static_cast<std::int64_t>(static_cast<double>(m4aSize) * 8.0 / duration);
                    else
                        timing->bitRate.reset();
                    const QString summary = timing->metadataSummary();
                    Log::line(QStringLiteral("📊 [E2E] Audio: ") + summary);
                    self.d_.timingLog->log(QStringLiteral("Audio: ") + summary, QStringLiteral("E2E"));
                });
                handedOn = dictation->m4aPath;
            } else {
                Log::line(QStringLiteral("⚠️ Conversion Failed. Using original WAV."));
            }
            // Queued after the timing task. If no conversion worked, neither cleanup below applies
            // and the WAV stays for the upload.
            recorder->post([dictation, handedOn, converted, encoded, writer](AudioRecorder& self) {
                --self.backgroundSteps_;
                // Queued before anything that removes the recording, so that comes after.
                if (encoded) self.saveStreamedRecording(dictation, writer, encoded);
                else if (converted) self.removeRecordingFile(dictation->wavPath);
                self.conversionFinished(dictation, handedOn, converted);
            });
        });
    });

    // The stop sound is played from the callback of the unmute, since it could not be heard while
    // the output was still muted.
    d_.volume->unmute([gate] {
        gate->enter([&] {
            AudioRecorder& self = *gate->recorder;
            if (self.onboardingVisible())
                Log::line(QStringLiteral("🎓 AudioRecorder: Onboarding active - skipping stop sound"));
            else
                self.d_.feedback->playRecordingStopSound();
        });
    });

    const bool detectionEnabled = d_.defaults->boolOr(QStringLiteral("SpeechDetectionEnabled"), false);
    // Copied now, because a new recording may have set another start time before the posted task
    // runs.
    const std::optional<QDateTime> startTime = recordingStartTime_;
    post([wasSpeechDetected, detectionEnabled, recordingID, fileURL, dictation, startTime](AudioRecorder& self) {
        const double duration =
            startTime ? static_cast<double>(startTime->msecsTo(self.d_.clock->now())) / 1000.0 : 0.0;
        if (wasSpeechDetected) {
            // Stays in force until one of the outcome methods removes it, so a new way to end a
            // dictation has to do the same.
            self.d_.status->requestTranscribingState(QStringLiteral("TranscriptionService"));
            self.d_.status->removeStateRequest(kConsumerID);
            self.sessionToken_ =
                self.d_.sessions->startActivity(SessionState::processing(recordingID, QStringLiteral("Processing...")));
            // Remembered so that endProcessingActivity can later tell this activity from one that
            // has replaced it.
            dictation->processingToken = self.sessionToken_;
            if (fileURL)
                self.d_.history->addPendingItem(dictation->traceID, historyMode(dictation->mode), *fileURL, duration);
            return;
        }
        // With detection off, a silent recording still leaves a failed item in the history. With
        // detection on, it leaves no item at all.
        if (!detectionEnabled) {
            // Without speech nothing will be uploaded: the item fails at once
            // instead of waiting as pending for a result that never comes.
            if (fileURL) {
                // Added as pending first, because the status update that follows refers to an
                // existing item by its trace ID.
                self.d_.history->addPendingItem(dictation->traceID, historyMode(dictation->mode), *fileURL, duration);
                HistoryUpdate update;
                update.errorMessage = QStringLiteral("No Speech Detected");
                self.d_.history->updateItemStatus(dictation->traceID, HistoryItemStatus::failed, update);
            }
        } else {
            Log::line(QStringLiteral("🔇 No speech detected - Skipping 'Processing' state transition"));
        }
        self.sessionToken_.reset();
        self.d_.status->removeStateRequest(kConsumerID);
        // The horizontal window is not hidden here; conversionFinished does that for a silent
        // recording.
        if (self.roundedWaveformWindow_) self.roundedWaveformWindow_->hide(true);
    });
}

// Writes the M4A behind the upload as a single task on the file queue. The WAV is deleted last and
// just after a successful save, so a failed write still leaves one complete recording.
void AudioRecorder::saveStreamedRecording(const std::shared_ptr<Dictation>& dictation,
                                          const std::shared_ptr<AudioFileWriter>& writer,
                                          const std::shared_ptr<QByteArray>& encoded) {
    removals_.async([dictation, writer, encoded] {
        const QString error = AacStreamEncoder::saveFile(dictation->m4aPath, *encoded);
        // Closed before the error is looked at, so the WAV is complete in the case where it has to
        // stay.
        writer->close();
        logSavedRecording(dictation->wavPath, dictation->duration, dictation->traceID);
        if (!error.isEmpty()) {
            // The recording stays, as the WAV the item already names; its cleanups remove it too.
            Log::line(QStringLiteral("❌ The recording could not be saved: ") + error +
                      QStringLiteral(" - the WAV is kept in its place"));
            return;
        }
        // Compares the sizes of both files, so it has to run before the WAV is removed.
        logConversionStats(dictation->wavPath, dictation->m4aPath);
        QFile::remove(dictation->wavPath);
    });
}
