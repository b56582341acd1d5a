#pragma once
#include <QObject>

// On-screen highlights of screen-intelligence replies. Until replies draw
// highlights there is nothing to hide; the keyboard monitor already calls in
// at every accepted press. Main thread.
class ScreenIntelligenceService : public QObject {
    Q_OBJECT
public:
    explicit ScreenIntelligenceService(QObject* parent = nullptr);
    static ScreenIntelligenceService& shared();

    // Hides every highlight of the last reply; with `temporarily` false they are gone for good.
    void hideAllHighlights(bool temporarily);
    int hideCount() const { return hideCount_; }

private:
    int hideCount_ = 0;
};
