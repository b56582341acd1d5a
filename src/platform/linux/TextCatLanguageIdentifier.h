#pragma once
#include "platform/LanguageIdentifier.h"

#include <mutex>

// Language guesses from libexttextcat's n-gram fingerprints, as Debian ships them.
// The first candidate is the answer; with n candidates left its confidence is 1 / n.
class TextCatLanguageIdentifier final : public LanguageIdentifier {
public:
    static inline const char* const kConfiguration = "/usr/share/libexttextcat/fpdb.conf";
    static inline const char* const kFingerprints = "/usr/share/libexttextcat/";

    TextCatLanguageIdentifier() = default;
    ~TextCatLanguageIdentifier() override;
    std::optional<Guess> dominantLanguage(const QString& text) override;
    // The classifier's answer ("[en--utf8][de--utf8]", "SHORT", "UNKNOWN") read as a guess.
    static std::optional<Guess> fromClassification(const QString& answer);

private:
    std::mutex mutex_;  // the classifier is not safe for two callers at once
    void* handle_ = nullptr;
    bool failed_ = false;
};
