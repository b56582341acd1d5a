#pragma once
#include <QAbstractButton>

class QMenu;

// The menu buttons of the General pane: the chosen entry's text in a column of a fixed
// width, then a small chevron, on the control background with rounded corners. A press
// asks for the menu (`menuProvider`, built afresh each time) and shows it under the button.
class SettingsMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTextWidth = 250;
    static constexpr int kPadX = 10;
    static constexpr int kPadY = 6;
    static constexpr int kChevron = 10;
    static constexpr int kRadius = 6;

    explicit SettingsMenuButton(QWidget* parent = nullptr);

    std::function<QMenu*()> menuProvider;
    // The menu shown now (or last); owned by the button until the next one replaces it.
    QMenu* currentMenu() const { return menu_; }
    // Builds the menu and pops it up under the button.
    void openMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* menu_ = nullptr;
};
