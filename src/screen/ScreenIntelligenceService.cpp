#include "screen/ScreenIntelligenceService.h"

ScreenIntelligenceService::ScreenIntelligenceService(QObject* parent) : QObject(parent) {}

ScreenIntelligenceService& ScreenIntelligenceService::shared() {
    static ScreenIntelligenceService instance;
    return instance;
}

void ScreenIntelligenceService::hideAllHighlights(bool) { ++hideCount_; }
