#pragma once
#include "model/DropDown.h"

#include <QAbstractButton>

class QMenu;

// The menu buttons of the General pane, in the drop-down look (DropDown::paintFace): the
// chosen entry's text in a column of a fixed width, then a small chevron. A press
// asks for the menu (`menuProvider`, built afresh each time) and shows it under the button,
// in the look of a drop-down's open list.
class SettingsMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTextWidth = 250;
    static constexpr int kPadX = DropDown::kPadX;
    static constexpr int kPadY = DropDown::kPadY;
    static constexpr int kChevron = DropDown::kChevron;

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
