#pragma once
#include <QComboBox>

class QMenu;
class QPainter;

// The one drop-down look of every pane: the chosen entry's text on the field colour,
// a hairline, rounded corners and a small chevron at the trailing edge, in the style
// tokens under whichever palette is in use; disabled, the text and chevron take the
// disabled text colour. The open list is drawn in the same tokens: a rounded field-coloured
// panel, the row under the pointer or the keyboard in the selection colours, a check at the
// chosen entry, hairline separators and section headers in the secondary text colour.
// Entries, keys, signals and accessibility stay QComboBox's.
class DropDown : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kPadX = 10;
    static constexpr int kPadY = 6;
    static constexpr int kChevron = 10;
    static constexpr int kRadius = 6;
    // The open list: its corners, the room between its edge and the rows, and the rows.
    static constexpr int kPopupRadius = 8;
    static constexpr int kPopupPad = 5;
    static constexpr int kRowPadX = 8;
    static constexpr int kRowPadY = 4;
    static constexpr int kRowRadius = 4;
    static constexpr int kCheck = 10;  // the check mark's column
    static constexpr int kRowTextX = kRowPadX + kCheck + 6;  // where a row's text starts
    static constexpr int kSeparatorHeight = 9;

    explicit DropDown(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;
    void hidePopup() override;

    // The face of a drop-down in `rect` of `widget`: shared with the menu buttons that
    // open a menu of their own, so both read the same. `down`: pressed or open.
    static void paintFace(QPainter& painter, const QWidget& widget, const QRect& rect, const QString& text,
                          const QIcon& icon, bool down);

    // One row of an open list, shared with the menus the drop-down-looking buttons open.
    struct Row {
        QString text;
        QIcon icon;
        QFont font;
        bool highlighted = false;  // under the pointer or the keyboard
        bool chosen = false;       // the entry the drop-down shows
        bool enabled = true;
        bool header = false;       // a section's title: not an entry
        bool separator = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };
    static void paintRow(QPainter& painter, const QRect& rect, const Row& row);
    static QSize rowSize(const Row& row, const QSize& iconSize);
    // The open list's panel (field colour, hairline, rounded corners) filling `rect`.
    static void paintPopupPanel(QPainter& painter, const QRect& rect);
    // Gives a menu that a button in the drop-down look opens the open list's look: panel,
    // rows, a check at checked entries, separators. Call before it is first shown; widgets
    // the menu holds keep their own look.
    static void dressMenu(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void preparePopup();

    bool open_ = false;
};
