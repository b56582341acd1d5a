#pragma once
#include <QAbstractButton>
#include <QColor>

class QPainter;

// The one on/off switch of every pane: a pill with a round knob, filled with the tint
// when on, with an optional label beside it. The whole widget takes the click; Space
// flips it too. Colours and fonts come from the style tokens and are read at every
// paint, so it follows the palette; disabled, the label takes the disabled text
// colour and the pill fades.
//
// Two signals: QAbstractButton's `toggled` follows every change, setChecked included;
// `userToggled` comes once per user click (mouse, Space, click()) and never from
// setChecked, so a pane can show a stored value without acting on it.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kPillWidth = 38;
    static constexpr int kPillHeight = 22;
    static constexpr int kLeadingSpacing = 12;  // label, then the pill at the far edge
    static constexpr int kTrailingSpacing = 8;  // pill, then its label

    // Where the label sits: before the pill, which then keeps to the trailing edge of a
    // widget that takes the row's width (a settings row), or after it.
    enum class LabelSide { leading, trailing };
    // What a click does: flip the switch, or only ask for the other value (userToggled),
    // leaving the owner to set it once it agrees (after a confirmation, say).
    enum class ClickAction { flips, asks };

    explicit ToggleSwitch(const QString& label = {}, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    void setLabelSide(LabelSide side);
    LabelSide labelSide() const { return side_; }
    // Whether the label is drawn; off for a switch whose label stands elsewhere (it
    // still names the switch for assistive technology).
    void setLabelVisible(bool visible);
    bool isLabelVisible() const { return labelVisible_ && !text().isEmpty(); }
    void setClickAction(ClickAction action) { action_ = action; }
    ClickAction clickAction() const { return action_; }
    // The pill's size as a share of the regular one (a switch inside a dense list row).
    void setScale(qreal scale);
    qreal scale() const { return scale_; }

    QRect pillRect() const;
    // The pill and its knob in `pill`: for rows that paint their switch themselves, so it
    // reads as this one.
    static void paintPill(QPainter& painter, const QRectF& pill, bool on, bool enabled, const QColor& tint);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void userToggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QSize pillSize() const;
    void refit();

    QColor tint_;
    LabelSide side_ = LabelSide::leading;
    ClickAction action_ = ClickAction::flips;
    bool labelVisible_ = true;
    qreal scale_ = 1.0;
    bool keyboardFocus_ = false;  // the ring shows only for focus from the keyboard
};
