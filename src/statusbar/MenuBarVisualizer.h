#pragma once
#include "model/SessionState.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class Clock;
class Defaults;
class QPainter;

// Draws the small image of the status item (and of the floating microphone
// indicator) for a status state in the icon style the user chose
// (`menuBarIconStyle`). A colour that eases toward the state's colour from one
// call to the next gives the animated states a smooth change. Main thread only.
//
// Geometry is in points with the origin at the bottom-left corner and y growing
// upward; the image has the requested pixel ratio.
class MenuBarVisualizer {
public:
    static inline const QString kStyleKey = QStringLiteral("menuBarIconStyle");
    static inline const QString kAnimateKey = QStringLiteral("menuBarIconAnimate");
    static inline const QString kDefaultStyle = QStringLiteral("sine-wave");
    static constexpr double kBlendFraction = 0.15;

    // The colours of the states (sRGB).
    static QColor green() { return QColor::fromRgbF(0.0f, 0.85f, 0.3f, 1.0f); }
    static QColor orange() { return QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f); }
    static QColor blue() { return QColor::fromRgbF(0.2f, 0.75f, 1.0f, 1.0f); }
    static QColor white() { return QColor(Qt::white); }
    // The palette's window text: what a panel theme draws its labels in.
    static QColor labelColor();
    static QColor bubbleGreyViolet(qreal alpha) { return QColor::fromRgbF(0.4f, 0.3803921568627451f, 0.4823529411764706f, float(alpha)); }
    static QColor offlineSlashColor() {
        return QColor::fromRgbF(0.8470588235294118f, 0.8392156862745098f, 0.8588235294117647f, 0.8f);
    }
    static QColor systemRed() { return QColor::fromRgbF(1.0f, 0.231f, 0.188f, 1.0f); }

    // Without `defaults` or `clock` the process-wide ones are used at each call.
    explicit MenuBarVisualizer(Defaults* defaults = nullptr, Clock* clock = nullptr);

    // Draws in `style` whatever the settings hold; empty: the settings' style.
    void setStyle(const QString& style) { style_ = style; }

    // `devicePixelRatio` 0 takes the primary screen's.
    QImage generateIcon(const StatusBarState& state, float audioLevel, bool isSpeechDetected, bool isOffline,
                        QSize size, qreal devicePixelRatio = 0);
    // The form of `state` for the tray, read on a light and a dark panel alike: a resting
    // one white in a dark outline with the offline slash the same way; another in its
    // state colour (white where it would take the text colour) in the outline, a
    // listening one with the recording badge.
    QImage panelIcon(const StatusBarState& state, bool isOffline, QSize size, qreal devicePixelRatio = 0);
    // A resting form as a panel shows it: its strongest ink opaque white, fainter parts in
    // proportion, inside a dark outline one point wide. White reads on a dark panel, the
    // outline on a light one; the shape stays the same.
    static QImage forAnyPanel(const QImage& form);
    // The colour the panel draws its own symbols in, where its tray names one: the resting forms
    // (and the slash, and a form that would take the text colour) are then drawn in it, without the
    // outline; none: forAnyPanel.
    void setPanelInk(std::optional<QColor> ink) { panelInk_ = ink; }
    const std::optional<QColor>& panelInk() const { return panelInk_; }
    // A resting form for this panel: in its ink when known, else forAnyPanel.
    QImage forPanel(const QImage& form) const;
    // A listening state's mark beside its form, so it is told from rest by its shape and
    // not by colour alone: a red dot in the bottom-right corner, outlined like the forms.
    static QImage withRecordingBadge(const QImage& icon);
    // The same dot in another state's colour: a panel shows no colour animation, so a state
    // that is not resting must differ from rest in shape too.
    static QImage withBadge(const QImage& icon, const QColor& colour);
    static constexpr qreal kBadgeRadius = 3.5;
    static QColor outlineColor() { return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.8f); }
    // A 16-point bubble crossed out; without a tint the bubble is grey-violet.
    QImage createOfflineIcon(const std::optional<QColor>& tint, qreal devicePixelRatio = 0);

    // The colour the last call drew with (the start of the next easing).
    const std::optional<QColor>& currentDisplayColor() const { return currentDisplayColor_; }
    int cachedImageCount() const { return static_cast<int>(iconCache_.size()); }

    // The frames of the animated colouring, 0 to 8 and 1 to 7.
    static int levelFrame(float audioLevel);
    static int waveFrame(double t);

private:
    QImage createSpeechBubbleIcon(QSize size, const QColor& fill, const QColor& stroke, qreal dpr);
    QImage createSmileyIcon(QSize size, const QColor& color, bool isTemplate, qreal dpr);
    QImage createWaveformIcon(QSize size, const StatusBarState& state, float audioLevel, const QColor& color,
                              double t, qreal dpr);
    QImage createSquiggleIcon(QSize size, const QColor& color, float audioLevel, qreal dpr);
    QImage createSineWaveIcon(QSize size, const QColor& color, float audioLevel, qreal dpr);
    QImage createPulseIcon(QSize size, const QColor& color, float audioLevel, qreal dpr);
    QImage createCardioIcon(QSize size, const QColor& color, qreal dpr);
    QImage createCellGridIcon(QSize size, const QColor& color, int frame, qreal dpr);

    Defaults* defaults_;
    Clock* clock_;
    QString style_;
    std::optional<QColor> currentDisplayColor_;
    QColor lastTarget_;  // the colour the last call eased toward
    std::optional<QColor> panelInk_;
    QHash<QString, QImage> iconCache_;
};
