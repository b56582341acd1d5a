#pragma once
#include <QComboBox>

class QPainter;

// The one drop-down look of every pane: the chosen entry's text on the field colour,
// a hairline, rounded corners and a small chevron at the trailing edge, in the style
// tokens under whichever palette is in use; disabled, the text and chevron take the
// disabled text colour. Everything else (entries, popup, signals) is QComboBox's.
class DropDown : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kPadX = 10;
    static constexpr int kPadY = 6;
    static constexpr int kChevron = 10;
    static constexpr int kRadius = 6;

    explicit DropDown(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The face of a drop-down in `rect` of `widget`: shared with the menu buttons that
    // open a menu of their own, so both read the same. `down`: pressed or open.
    static void paintFace(QPainter& painter, const QWidget& widget, const QRect& rect, const QString& text,
                          const QIcon& icon, bool down);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showPopup() override;
    void hidePopup() override;

private:
    bool open_ = false;
};
