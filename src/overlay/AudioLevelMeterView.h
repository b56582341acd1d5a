#pragma once
#include <QColor>
#include <QWidget>
#include <optional>

// A row of dashes showing an input level in decibels, green, orange and red by zone,
// with a white marker at the voice-activity threshold when one is given. Keeps no
// state of its own: it is drawn again whenever its inputs change.
class AudioLevelMeterView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDashWidth = 8;
    static constexpr qreal kDashHeight = 12;
    static constexpr qreal kDashSpacing = 2;
    static constexpr qreal kMarkerWidth = 1.5;
    static constexpr qreal kMarkerHeight = 20;

    explicit AudioLevelMeterView(float audioLevel = -80, std::optional<double> voiceThreshold = std::nullopt,
                                 int totalBars = 20, float minDB = -80, float maxDB = 0, QWidget* parent = nullptr);

    float audioLevel() const { return audioLevel_; }
    void setAudioLevel(float decibels);
    std::optional<double> voiceThreshold() const { return voiceThreshold_; }
    void setVoiceThreshold(std::optional<double> threshold);
    int totalBars() const { return totalBars_; }

    // The dash's colour: lit ones green (0 to 6), orange (7 to 12) or red; unlit grey at 30 %.
    QColor dashColor(int index) const;
    bool isLit(int index) const;
    // The marker's distance from the leading edge in points; always measured on 20
    // dashes over −80 to 0 dB.
    static float calculateThresholdPosition(double threshold);
    // The threshold in decibels by the microphone pane's piecewise map.
    static float thresholdDecibels(double threshold);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float audioLevel_;
    std::optional<double> voiceThreshold_;
    int totalBars_;
    float minDB_;
    float maxDB_;
};
