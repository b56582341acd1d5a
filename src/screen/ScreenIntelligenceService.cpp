#include "screen/ScreenIntelligenceService.h"

#include "screen/HighlightWindow.h"

ScreenIntelligenceService::ScreenIntelligenceService(QObject* parent) : QObject(parent) {}

ScreenIntelligenceService::~ScreenIntelligenceService() { closeAll(); }

ScreenIntelligenceService& ScreenIntelligenceService::shared() {
    static ScreenIntelligenceService instance;
    return instance;
}

void ScreenIntelligenceService::highlightSmart(const QList<QRectF>& rects, const QColor& color,
                                               HighlightStyle style) {
    hideAllHighlights(false);
    for (const QRectF& rect : rects) {
        auto* window = new HighlightWindow(rect, color, style);
        windows_ << window;
        window->show();
    }
}

void ScreenIntelligenceService::hideAllHighlights(bool temporarily) {
    ++hideCount_;
    if (!temporarily) {
        closeAll();
        return;
    }
    for (HighlightWindow* window : std::as_const(windows_)) window->hide();
}

void ScreenIntelligenceService::closeAll() {
    for (HighlightWindow* window : std::exchange(windows_, {})) {
        window->hide();
        window->deleteLater();
    }
}
