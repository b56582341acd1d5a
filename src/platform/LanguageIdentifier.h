#pragma once
#include <QString>
#include <optional>

// Which language a piece of text is written in. Any thread.
class LanguageIdentifier {
public:
    struct Guess {
        QString code;       // "en", "de"
        double confidence;  // 0 to 1
    };
    virtual ~LanguageIdentifier() = default;
    // None when the text is too short or like no language known.
    virtual std::optional<Guess> dominantLanguage(const QString& text) = 0;
};
