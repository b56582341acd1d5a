#pragma once
#include <QAbstractButton>
#include <QColor>

// A switch of the settings panes: the label at the leading edge and, at the trailing
// edge, a pill with a sliding knob, filled with the tint when on. Without a label only
// the pill shows (the label still names it for assistive technology). The whole
// widget flips it. setChecked from code emits toggled like any button: panes seed it
// with signals blocked and act on `clicked`-driven changes only.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kPillWidth = 38;
    static constexpr int kPillHeight = 22;
    static constexpr int kSpacing = 12;

    explicit SettingsSwitch(const QString& label = {}, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    // Whether the label is drawn; off for a switch whose label stands elsewhere.
    void setLabelVisible(bool visible);
    bool isLabelVisible() const { return labelVisible_; }
    QRect pillRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    bool labelVisible_ = true;
};
