/*
 * Decides from a reply's message and mode what happens to it. process hands the reply to the route
 * if one is set, otherwise to deliver, which drops placeholders, then looks at the cursor prefix
 * and only then at the mode. The handlers reach their collaborators through d_ or the accessors
 * below, which prefer an injected object over the shared one.
 */
#include "delivery/ResponseProcessor.h"

#include "delivery/ClipboardManager.h"
#include "dictionary/DictionaryManager.h"
#include "notify/NotificationService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"
#include "recording/AudioFeedback.h"
#include "recording/SystemSoundManager.h"
#include "screen/ScreenIntelligenceService.h"
#include "screen/TextRecognitionService.h"
#include "speech/SpeechSynthesisService.h"
#include "transcription/APISessionManager.h"


namespace {
const QString kLog = QStringLiteral("ResponseProcessor: ");
}  // namespace

ResponseProcessor::ResponseProcessor(QObject* parent) : ResponseProcessor(Dependencies{}, parent) {}

// After this constructor the five callables below are set, so the handlers call them without
// checking. Each default looks up its shared service when it is called, so building a processor
// does not create those services.
ResponseProcessor::ResponseProcessor(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    if (!d_.processText) d_.processText = [](const QString& t) { return DictionaryManager::shared().processText(t); };
    if (!d_.paste) d_.paste = [](const QString& t) { ClipboardManager::shared().paste(t); };
    if (!d_.markTextPasted) d_.markTextPasted = [] { APISessionManager::shared().markTextPasted(); };
    if (!d_.detectAndExecuteAction)
        d_.detectAndExecuteAction = [](const QString& t) { return ActionService::shared().detectAndExecuteAction(t); };
    if (!d_.playDictationSuccess) d_.playDictationSuccess = [] { AudioFeedback::shared().playSuccessSound(); };
}

ResponseProcessor& ResponseProcessor::shared() {
    // Never deleted, so no destructor runs at process exit.
    static ResponseProcessor* instance = new ResponseProcessor;
    return *instance;
}

// Looks in three places in turn: the injected settings, those of the platform, then the shared
// ones.
Defaults& ResponseProcessor::defaults() const {
    if (d_.defaults) return *d_.defaults;
    if (Defaults* platformDefaults = Platform::shared().defaults) return *platformDefaults;
    return Defaults::shared();
}
SpeechSynthesisService& ResponseProcessor::speech() const {
    return d_.speech ? *d_.speech : SpeechSynthesisService::shared();
}
NotificationService& ResponseProcessor::notifications() const {
    return d_.notifications ? *d_.notifications : NotificationService::shared();
}
// Handed out as a pointer, unlike the other accessors, so a caller has to allow for null.
ScreenCapture* ResponseProcessor::screenCapture() const {
    return d_.screenCapture ? d_.screenCapture : Platform::shared().screenCapture;
}
TextRecognitionService& ResponseProcessor::recognition() const {
    return d_.recognition ? *d_.recognition : TextRecognitionService::shared();
}
ScreenIntelligenceService& ResponseProcessor::highlights() const {
    return d_.highlights ? *d_.highlights : ScreenIntelligenceService::shared();
}
SystemSoundManager& ResponseProcessor::sounds() const {
    return d_.sounds ? *d_.sounds : SystemSoundManager::shared();
}

// Lists the modes known to be text. It is not the full test for pasting: deliver also pastes a
// mode it does not recognise, for which this returns false.
bool ResponseProcessor::isPasteableMode(const QString& mode) {
    static const QStringList pasteable{
        QStringLiteral("transcription"), QStringLiteral("transcribe"),    QStringLiteral("translation"),
        QStringLiteral("processing"),    QStringLiteral("detect_intent"), QStringLiteral("smart_dictation"),
    };
    return pasteable.contains(mode.toLower());
}

// Repeats the order of the checks in deliver, and the two must be changed together. A message
// starting with "CURSOR:" gives false even in mode "action", because there the prefix wins; a
// reply without a mode counts as transcription and gives false as well.
bool ResponseProcessor::goesToActions(const TranscriptionResponse& response) {
    const QString mode = response.mode ? response.mode->toLower() : QStringLiteral("transcription");
    return !response.isPending && response.message != kPendingText && response.message != kPrivacyText &&
           !response.message.startsWith(kCursorPrefix) && !isPasteableMode(mode) && mode == QLatin1String("action");
}

void ResponseProcessor::process(const TranscriptionResponse& response) {
    if (route_)
        route_(response);
    else
        deliver(response);
    // Sent after the route or the delivery returns, for placeholders too, so it means that the
    // reply was handled and not that text was delivered.
    emit processed(response);
}

void ResponseProcessor::deliver(const TranscriptionResponse& response) {
    const QString mode = response.mode ? response.mode->toLower() : QStringLiteral("transcription");
    // The comparison is case-sensitive, unlike the one for modes: "cursor: save" is ordinary text.
    const bool cursorPrefix = response.message.startsWith(kCursorPrefix);
    Log::line(QStringLiteral("🤖 ") + kLog + QStringLiteral("Processing response in mode '%1' (Cursor Prefix: %2)")
                                              .arg(mode, cursorPrefix ? QStringLiteral("true") : QStringLiteral("false")));

    // Placeholders stand in for a text the service has not sent (yet): delivering
    // them would paste, read out or show words the user never said.
    if (response.isPending || response.message == kPendingText) {
        Log::line(QStringLiteral("⏳ ") + kLog +
                  QStringLiteral("Result still pending (status '%1'), nothing delivered")
                      .arg(response.status.value_or(QStringLiteral("unknown"))));
        return;
    }
    if (response.message == kPrivacyText) {
        Log::line(QStringLiteral("🔒 ") + kLog + QStringLiteral("Privacy mode result carries no text, nothing delivered"));
        return;
    }

    // Tested before the mode, so a prefixed message is not pasted even when its mode is
    // "transcription".
    if (cursorPrefix) {
        handleCursorResponse(response);
    } else if (isPasteableMode(mode)) {
        handlePasteableResponse(response, mode);
    } else if (mode == QLatin1String("action")) {
        handleActionResponse(response);
    } else if (mode == QLatin1String("screen_intelligence") || mode == QLatin1String("cursor")) {
        handleCursorResponse(response);
    } else {
        // A mode that is not known here still gets its text to the user instead of being dropped.
        Log::line(QStringLiteral("⚠️ ") + kLog + QStringLiteral("Unknown mode '%1', defaulting to paste").arg(mode));
        handlePasteableResponse(response, mode);
    }
}

void ResponseProcessor::handlePasteableResponse(const TranscriptionResponse& response, const QString& mode) {
    // The dictionary runs before the empty check, so a text it reduces to nothing is skipped as
    // well. Speech, paste and notification all use this processed text, not the original message.
    const QString text = d_.processText(response.message);
    if (text.isEmpty()) {
        Log::line(QStringLiteral("⚠️ ") + kLog + QStringLiteral("Empty text for mode '%1', skipping paste").arg(mode));
        return;
    }

    // Stays empty for "detect_intent", "smart_dictation" and unknown modes, which are therefore
    // not read aloud whatever the settings say. For the others, speech is off unless its setting
    // is true.
    QString speakKey;
    if (mode == QLatin1String("transcription") || mode == QLatin1String("transcribe"))
        speakKey = kSpeakTranscriptionKey;
    else if (mode == QLatin1String("processing"))
        speakKey = kSpeakProcessingKey;
    else if (mode == QLatin1String("translation"))
        speakKey = kSpeakTranslationKey;
    if (!speakKey.isEmpty() && defaults().boolOr(speakKey, false)) speech().speak(text);

    Log::line(QStringLiteral("📋 ") + kLog + QStringLiteral("Pasting text for mode '%1'").arg(mode));
    d_.paste(text);
    // Marked after the paste call so that the timing covers it. The paste callable returns
    // nothing, so the mark and the notification follow whatever became of the paste.
    d_.markTextPasted();

    if (mode == QLatin1String("transcription") || mode == QLatin1String("transcribe")) {
        notifications().showTranscriptionNotification(text);
    } else if (mode == QLatin1String("processing") || mode == QLatin1String("detect_intent") ||
               mode == QLatin1String("smart_dictation")) {
        notifications().showProcessingNotification(text);
    } else if (mode == QLatin1String("translation")) {
        notifications().showTranslationNotification(text);
    } else {
        // Reached only through the fallback in deliver, since the branches above cover all the
        // modes in isPasteableMode.
        Log::line(QStringLiteral("⚠️ ") + kLog +
                  QStringLiteral("Unknown pasteable mode '%1', defaulting to Transcription notification").arg(mode));
        notifications().showTranscriptionNotification(text);
    }
}

void ResponseProcessor::handleActionResponse(const TranscriptionResponse& response) {
    Log::line(QStringLiteral("⚡ ") + kLog + QStringLiteral("Action mode detected. Text: '%1'").arg(response.message));
    Log::line(QStringLiteral("   (Skipping paste for Action mode)"));
    // The message is passed on as received, without the dictionary step that pasted text goes
    // through.
    const ActionResult result = d_.detectAndExecuteAction(response.message);
    // An action that ran plays its own outcome's sound; nothing ran otherwise.
    if (result.kind != ActionResult::Kind::executed) d_.playDictationSuccess();
    // Three outcomes: an executed action gets neither sound nor notification here, "none" gets the
    // success sound and a notification with the message, and another kind gets the sound alone.
    if (result.kind == ActionResult::Kind::none) {
        Log::line(QStringLiteral("⚠️ ") + kLog + QStringLiteral("ActionService returned .none for action string"));
        notifications().showActionNotification(response.message);
    }
}
