#pragma once
#include <QPushButton>

// The one push button of every pane, beside ToggleSwitch, DropDown and SegmentedControl: a
// rounded face painted from the tokens at every paint, so it follows the palette. Primary is
// the accent fill with its text colour, for the one action a card is about; secondary is the
// field fill inside a hairline, for every other. Hovered and pressed faces darken; disabled
// takes the disabled text colour; a focus ring only for focus from the keyboard.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { primary, secondary };
    static constexpr int kRadius = 8;
    static constexpr int kPadX = 14;
    static constexpr int kPadY = 6;
    static constexpr int kIconGap = 6;

    explicit PushButton(const QString& text = {}, Kind kind = Kind::secondary, QWidget* parent = nullptr);
    PushButton(const QString& text, QWidget* parent) : PushButton(text, Kind::secondary, parent) {}

    void setKind(Kind kind);
    Kind kind() const { return kind_; }
    // The face's fill and text under the application's palette now, for this state.
    QColor faceColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Kind kind_;
    bool keyboardFocus_ = false;
};
