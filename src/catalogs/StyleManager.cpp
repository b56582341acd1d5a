#include "catalogs/StyleManager.h"

StyleManager& StyleManager::shared() {
    static StyleManager* instance = new StyleManager();
    return *instance;
}

void StyleManager::setStyles(QList<Style> styles, QList<AppTranslationRule> rules) {
    styles_ = std::move(styles);
    rules_ = std::move(rules);
}

std::optional<Style> StyleManager::resolveStyle(const std::optional<QString>& forBundleID, ProcessingMode mode) const {
    auto byId = [this](const QUuid& id) -> std::optional<Style> {
        for (const Style& s : styles_)
            if (s.id == id) return s;
        return std::nullopt;
    };
    if (forBundleID && !forBundleID->isEmpty()) {
        for (const AppTranslationRule& rule : rules_)
            if (rule.bundleID == *forBundleID)
                if (auto style = byId(rule.styleID)) return style;
    }
    for (const Style& s : styles_) {
        switch (mode) {
        case ProcessingMode::transcribeOnly:
            if (s.isTranscriptionModeDefault) return s;
            break;
        case ProcessingMode::detectIntent:
            if (s.isProcessingDefault) return s;
            break;
        case ProcessingMode::translation:
            if (s.isTranslationDefault) return s;
            break;
        case ProcessingMode::action:
        case ProcessingMode::screenIntelligence:
            if (s.isDefault) return s;
            break;
        }
    }
    return std::nullopt;
}
