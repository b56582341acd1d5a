/*
 * Asks libexttextcat for the language of a text and reads the first bracketed candidate of its
 * answer. The classifier is opened on the first dominantLanguage() call, under the same mutex as
 * the classification, and kept until destruction. A failed opening is remembered in failed_, so
 * later calls return nothing without trying or logging again.
 */
#include "platform/linux/TextCatLanguageIdentifier.h"

#include "platform/Log.h"

#include <QRegularExpression>
#include <textcat.h>

TextCatLanguageIdentifier::~TextCatLanguageIdentifier() {
    if (handle_) textcat_Done(handle_);
}

std::optional<LanguageIdentifier::Guess> TextCatLanguageIdentifier::fromClassification(const QString& answer) {
    static const QRegularExpression candidate(QStringLiteral("\\[([^\\]]+)\\]"));
    QStringList ids;
    for (auto it = candidate.globalMatch(answer); it.hasNext();) ids << it.next().captured(1);
    if (ids.isEmpty()) return std::nullopt;  // "SHORT", "UNKNOWN"
    // "en--utf8", "zh-CN-utf8": the language is the part before the first dash.
    const QString code = ids.first().section(QLatin1Char('-'), 0, 0);
    if (code.isEmpty()) return std::nullopt;
    // "[en--utf8][de--utf8]" gives "en" with confidence 0.5; a single candidate gives 1.0.
    return Guess{code, 1.0 / ids.size()};
}

std::optional<LanguageIdentifier::Guess> TextCatLanguageIdentifier::dominantLanguage(const QString& text) {
    std::lock_guard lock(mutex_);
    if (!handle_ && !failed_) {
        handle_ = special_textcat_Init(kConfiguration, kFingerprints);
        if (!handle_) {
            failed_ = true;
            Log::line(QStringLiteral("⚠️ Language fingerprints could not be read from ") +
                      QString::fromLatin1(kConfiguration));
        }
    }
    if (!handle_) return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    const char* answer = textcat_Classify(handle_, utf8.constData(), static_cast<size_t>(utf8.size()));
    return fromClassification(answer ? QString::fromUtf8(answer) : QString());
}
