#pragma once
#include "actions/ActionService.h"
#include "screen/HighlightStyle.h"
#include "transcription/TranscriptionResponse.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QStringList>
#include <functional>
#include <optional>

class Defaults;
class NotificationService;
class ScreenCapture;
class ScreenIntelligenceService;
class SpeechSynthesisService;
class SystemSoundManager;
class TextRecognitionService;

// Delivers a finished transcription by its mode: text into the application in
// front, actions to the voice actions, keywords to on-screen highlighting.
// Main thread; returns at once. Keeps no state between results.
class ResponseProcessor : public QObject {
    Q_OBJECT
public:
    using Route = std::function<void(const TranscriptionResponse&)>;
    using ActionResult = ActionService::ActionDetectionResult;

    static inline const QString kCursorPrefix = QStringLiteral("CURSOR:");
    static inline const QString kPendingText = QStringLiteral("[Processing...]");
    static inline const QString kPrivacyText = QStringLiteral("[Privacy Mode - Text Not Stored]");

    static inline const QString kSpeakTranscriptionKey = QStringLiteral("speakTranscription");
    static inline const QString kSpeakProcessingKey = QStringLiteral("speakProcessing");
    static inline const QString kSpeakTranslationKey = QStringLiteral("speakTranslation");
    static inline const QString kAllowScreenshotKey = QStringLiteral("allow_screenshot_for_screen_intelligence");
    static inline const QString kHighlightStyleKey = QStringLiteral("cursor_highlight_style");
    static inline const QString kHighlightColorKey = QStringLiteral("cursor_highlight_color");
    static inline const QString kSuccessSoundKey = QStringLiteral("screen_intelligence_success_sound");
    static inline const QString kErrorSoundKey = QStringLiteral("screen_intelligence_error_sound");

    // A field left empty means the process-wide instance, looked up when first needed.
    struct Dependencies {
        Defaults* defaults = nullptr;
        std::function<QString(const QString&)> processText;  // the personal dictionary
        std::function<void(const QString&)> paste;           // returns once the paste keys are posted
        std::function<void()> markTextPasted;                // end-to-end timing mark
        std::function<ActionResult(const QString&)> detectAndExecuteAction;
        SpeechSynthesisService* speech = nullptr;
        NotificationService* notifications = nullptr;
        ScreenCapture* screenCapture = nullptr;
        TextRecognitionService* recognition = nullptr;
        ScreenIntelligenceService* highlights = nullptr;
        SystemSoundManager* sounds = nullptr;
        // The dictation's success sound, for an action reply that ran no action.
        std::function<void()> playDictationSuccess;
    };

    explicit ResponseProcessor(QObject* parent = nullptr);
    explicit ResponseProcessor(Dependencies dependencies, QObject* parent = nullptr);
    static ResponseProcessor& shared();

    void process(const TranscriptionResponse& response);
    // A set route replaces the delivery (tests catch the results with it).
    void setRoute(Route route) { route_ = std::move(route); }

    // Mode already lowercased or not; compared lowercased.
    static bool isPasteableMode(const QString& mode);
    // Whether `process` hands the reply to the voice actions, whose outcome then
    // decides the dictation's closing sound.
    static bool goesToActions(const TranscriptionResponse& response);
    // Colour names lowercased; anything unknown is cyan.
    static QColor colorFromString(const QString& name);
    // The stored style name; anything unknown is "Bounding Box".
    static HighlightStyle highlightStyleFromSetting(const std::optional<QString>& name);
    // The comma-separated words after "CURSOR:" in the message, else in the processed text.
    static QStringList extractKeywords(const TranscriptionResponse& response, bool* fromProcessedText = nullptr);
    // Image pixels -> screen coordinates: scaled by frame / image size, offset by the
    // frame's origin, no flip (the found places and the frame both count from the bottom).
    static QList<QRectF> mapToScreen(const QList<QRectF>& imageRects, QSize imageSize,
                                     const std::optional<QRectF>& screenFrame);

signals:
    void processed(const TranscriptionResponse& response);

private:
    void deliver(const TranscriptionResponse& response);
    void handlePasteableResponse(const TranscriptionResponse& response, const QString& mode);
    void handleActionResponse(const TranscriptionResponse& response);
    void handleCursorResponse(const TranscriptionResponse& response);
    void searchScreen(const QStringList& keywords);
    void showMatches(const QMap<QString, QList<QRectF>>& matches, QSize imageSize, quint64 search);
    void playSuccessSound();
    void playErrorSound();
    void playSoundNamed(const QString& name);

    Defaults& defaults() const;
    SpeechSynthesisService& speech() const;
    NotificationService& notifications() const;
    ScreenCapture* screenCapture() const;
    TextRecognitionService& recognition() const;
    ScreenIntelligenceService& highlights() const;
    SystemSoundManager& sounds() const;

    Dependencies d_;
    Route route_;
};
