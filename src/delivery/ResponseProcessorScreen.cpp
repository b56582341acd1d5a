// The screen-intelligence road of the result router: find the reply's keywords
// on the primary screen and highlight them.
#include "delivery/ResponseProcessor.h"

#include "notify/NotificationService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenGeometry.h"
#include "recording/SystemSoundManager.h"
#include "screen/ScreenIntelligenceService.h"
#include "screen/ScreenIntelligenceSettings.h"
#include "screen/TextRecognitionService.h"

#include <QMetaObject>
#include <QPointer>
#include <cmath>

namespace {
// Builds the keyword list for the log only: the items a and b give ["a", "b"], and an empty list
// gives []. A quote inside an item is not escaped, so the result is for reading and not for
// parsing.
QString quotedList(const QStringList& items) {
    QStringList quoted;
    for (const QString& item : items) quoted << QLatin1Char('"') + item + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}
}  // namespace

QColor ResponseProcessor::colorFromString(const QString& name) {
    // Built on the first call and shared by later ones. The keys must stay in lower case, because
    // the lookup lowers the name before it searches.
    static const QHash<QString, QColor> colors{
        {QStringLiteral("red"), QColor(Qt::red)},
        {QStringLiteral("green"), QColor(Qt::green)},
        {QStringLiteral("blue"), QColor(Qt::blue)},
        {QStringLiteral("orange"), QColor(255, 165, 0)},
        {QStringLiteral("purple"), QColor(128, 0, 128)},
        {QStringLiteral("yellow"), QColor(Qt::yellow)},
        {QStringLiteral("pink"), QColor(255, 192, 203)},
        {QStringLiteral("cyan"), QColor(Qt::cyan)},
        {QStringLiteral("white"), QColor(Qt::white)},
        {QStringLiteral("black"), QColor(Qt::black)},
    };
    // The setting's default "Cyan" thus finds "cyan". An empty or unknown name also ends at cyan,
    // so a caller gets a usable colour for whatever the settings hold.
    return colors.value(name.toLower(), QColor(Qt::cyan));
}

HighlightStyle ResponseProcessor::highlightStyleFromSetting(const std::optional<QString>& name) {
    // Dereferenced below without a check, even when the setting has a valid name, because value_or
    // evaluates its argument first. The default must therefore stay a name that
    // highlightStyleFromName knows.
    const std::optional<HighlightStyle> standard = highlightStyleFromName(ScreenIntelligenceSettings::kDefaultStyle);
    if (!name) return *standard;
    return highlightStyleFromName(*name).value_or(*standard);
}

// The message wins over the processed text, which is looked at only when the message lacks the
// prefix. The prefix must stand at the very start, in the same case. After it, " Save, ,Open "
// gives Save and Open: items are trimmed, blank ones dropped, order and duplicates kept.
QStringList ResponseProcessor::extractKeywords(const TranscriptionResponse& response, bool* fromProcessedText) {
    QString list;
    bool processed = false;
    if (response.message.startsWith(kCursorPrefix)) {
        list = response.message.mid(kCursorPrefix.size());
    } else if (response.processedTranscription && response.processedTranscription->startsWith(kCursorPrefix)) {
        list = response.processedTranscription->mid(kCursorPrefix.size());
        processed = true;
    }
    // The pointer is optional. It is written even when no prefix was found, and then holds false.
    if (fromProcessedText) *fromProcessedText = processed;
    QStringList keywords;
    // Without a prefix the list is empty. Splitting it yields one empty item, which the test below
    // drops, so the result is an empty list.
    for (const QString& item : list.split(QLatin1Char(',')))
        if (const QString keyword = item.trimmed(); !keyword.isEmpty()) keywords << keyword;
    return keywords;
}

// Scales each axis on its own, then shifts by the frame's origin. With a 3840x2160 image and a
// 1920x1080 frame at (100, 0), both factors are 0.5, and the rectangle (200, 400, 50, 20) becomes
// (200, 200, 25, 10). No axis is flipped here, so rectangles and frame must already agree on the
// direction of y.
QList<QRectF> ResponseProcessor::mapToScreen(const QList<QRectF>& imageRects, QSize imageSize,
                                             const std::optional<QRectF>& screenFrame) {
    // An image size with a zero side counts as empty, which keeps the divisions below from
    // dividing by zero.
    if (!screenFrame || imageSize.isEmpty()) return {};
    const double sx = double(screenFrame->width()) / imageSize.width();
    const double sy = double(screenFrame->height()) / imageSize.height();
    QList<QRectF> mapped;
    mapped.reserve(imageRects.size());
    for (const QRectF& r : imageRects)
        mapped << QRectF(r.x() * sx + screenFrame->x(), r.y() * sy + screenFrame->y(), std::abs(r.width() * sx),
                         std::abs(r.height() * sy));
    return mapped;
}

void ResponseProcessor::handleCursorResponse(const TranscriptionResponse& response) {
    Log::line(QStringLiteral("🖱️ ResponseProcessor: Screen/Cursor mode detected."));
    bool fromProcessed = false;
    const QStringList keywords = extractKeywords(response, &fromProcessed);
    if (!keywords.isEmpty())
        Log::line((fromProcessed ? QStringLiteral("🔍 ResponseProcessor: Extracted keywords from processed text: ")
                                 : QStringLiteral("🔍 ResponseProcessor: Extracted keywords: ")) +
                  quotedList(keywords));
    if (keywords.isEmpty()) {
        Log::line(QStringLiteral("⚠️ ResponseProcessor: No keywords found to highlight"));
        return;
    }
    // A setting that was never stored counts as a refusal, so the screen is captured only after an
    // explicit yes.
    if (!defaults().boolOr(kAllowScreenshotKey, false)) {
        Log::line(QStringLiteral("🚫 ResponseProcessor: Screenshot permission denied by user settings"));
        playErrorSound();
        return;
    }
    // Queued, so the capture starts after the current handler has returned to the event loop. The
    // keywords are captured by value because the local list is gone by then, and Qt drops the call
    // if this object is destroyed first.
    QMetaObject::invokeMethod(this, [this, keywords] { searchScreen(keywords); }, Qt::QueuedConnection);
}

void ResponseProcessor::searchScreen(const QStringList& keywords) {
    Log::line(QStringLiteral("📸 ResponseProcessor: Capturing screen for analysis..."));
    ScreenCapture* screen = screenCapture();
    const std::optional<QImage> image = screen ? screen->captureMainDisplay() : std::nullopt;
    // A missing capture service, a failed capture and a null image all end here, before a search
    // number is taken.
    if (!image || image->isNull()) {
        Log::line(QStringLiteral("❌ ScreenshotService: Failed to create screen image"));
        Log::line(QStringLiteral("❌ ResponseProcessor: Failed to capture screen"));
        playErrorSound();
        return;
    }
    Log::line(QStringLiteral("🔍 ResponseProcessor: Searching for %1 keywords").arg(keywords.size()));
    // The recognition may answer after this object is gone; the guard turns that answer into a
    // no-op. The image size travels along because showMatches needs it to scale the rectangles.
    QPointer<ResponseProcessor> self(this);
    const QSize imageSize = image->size();
    // A hotkey or a later reply before this search ends makes its highlights stale.
    const quint64 search = highlights().beginSearch();
    recognition().findTexts(keywords, *image, [self, imageSize, search](TextRecognitionService::Matches matches) {
        if (self) self->showMatches(matches, imageSize, search);
    });
}

void ResponseProcessor::showMatches(const QMap<QString, QList<QRectF>>& matches, QSize imageSize,
                                    quint64 search) {
    bool anyFound = false;
    // A keyword may be in the map with an empty list, so the number of entries does not tell
    // whether something was found.
    for (const QList<QRectF>& places : matches) anyFound = anyFound || !places.isEmpty();
    if (!anyFound) {
        Log::line(QStringLiteral("⚠️ ResponseProcessor: No matches found for keywords"));
        playErrorSound();
        return;
    }
    QList<QRectF> rects;
    for (auto it = matches.cbegin(); it != matches.cend(); ++it) {
        if (it->isEmpty()) continue;
        Log::line(QStringLiteral("✅ ResponseProcessor: Found %1 matches for '%2'").arg(it->size()).arg(it.key()));
        // Appends the whole list, so the link between a rectangle and its keyword ends here and
        // all places get one colour and style. Two keywords with 2 and 3 places are announced as 5
        // matches.
        rects << *it;
    }
    if (rects.isEmpty()) {
        playErrorSound();
        return;
    }
    notifications().showScreenIntelligenceNotification(
        QStringLiteral("Found %1 matches for keywords.").arg(rects.size()));
    playSuccessSound();

    // The captured screen's frame in the overlays' bottom-left coordinates.
    ScreenCapture* screen = screenCapture();
    const std::optional<QRect> captured = screen ? screen->mainScreenFrame() : std::nullopt;
    ScreenGeometry* geometry = Platform::shared().screenGeometry;
    // Both the captured frame and the geometry service are needed. If either is missing, the frame
    // is empty and mapToScreen returns no rectangles.
    const std::optional<QRectF> frame =
        captured && geometry ? std::optional<QRectF>(geometry->fromWindowSystem(*captured)) : std::nullopt;
    const QList<QRectF> onScreen = mapToScreen(rects, imageSize, frame);
    Log::line(QStringLiteral("🎯 ResponseProcessor: Highlighting %1 rectangles").arg(onScreen.size()));
    const HighlightStyle style = highlightStyleFromSetting(defaults().stringValue(kHighlightStyleKey));
    const QColor color = colorFromString(defaults().stringOr(kHighlightColorKey, QStringLiteral("Cyan")));
    highlights().highlightSmart(onScreen, color, style, search);
}

void ResponseProcessor::playSuccessSound() {
    playSoundNamed(defaults().stringOr(kSuccessSoundKey, ScreenIntelligenceSettings::kDefaultSuccessSound));
}

void ResponseProcessor::playErrorSound() {
    playSoundNamed(defaults().stringOr(kErrorSoundKey, ScreenIntelligenceSettings::kDefaultErrorSound));
}

void ResponseProcessor::playSoundNamed(const QString& name) {
    // A name the sound manager does not know plays nothing and reports nothing. The callback is
    // empty because no step waits for the sound to end.
    if (const std::optional<SystemSound> sound = sounds().getSoundByName(name))
        sounds().playSound(sound->id, false, [] {});
}
