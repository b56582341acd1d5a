#pragma once
#include "screen/HighlightStyle.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QRectF>

class HighlightWindow;

// On-screen highlights of screen-intelligence replies. Main thread.
class ScreenIntelligenceService : public QObject {
    Q_OBJECT
public:
    explicit ScreenIntelligenceService(QObject* parent = nullptr);
    ~ScreenIntelligenceService() override;
    static ScreenIntelligenceService& shared();

    // Replaces the highlights on screen with one per rectangle (screen coordinates).
    void highlightSmart(const QList<QRectF>& rects, const QColor& color, HighlightStyle style);

    // Hides every highlight of the last reply; with `temporarily` false they are gone for good.
    void hideAllHighlights(bool temporarily);
    int hideCount() const { return hideCount_; }
    // The highlight windows of the last reply, shown or temporarily hidden.
    const QList<HighlightWindow*>& highlights() const { return windows_; }

private:
    void closeAll();

    QList<HighlightWindow*> windows_;
    int hideCount_ = 0;
};
