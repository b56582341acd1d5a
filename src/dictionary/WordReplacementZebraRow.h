#pragma once
#include "dictionary/WordReplacement.h"

#include <QWidget>
#include <functional>

class QPushButton;
class ToggleSwitch;

// One rule of the Dictionary page: switch, term chips, replacement, type, edit
// and delete. The switch shows the rule's stored flag; the page rebuilds the row
// whenever the stored rules change.
class WordReplacementZebraRow : public QWidget {
    Q_OBJECT
public:
    WordReplacementZebraRow(const WordReplacement& replacement, bool isEvenRow, std::function<void()> onToggle,
                            std::function<void()> onEdit, std::function<void()> onDelete,
                            std::function<void()> onView = {}, QWidget* parent = nullptr);

    const WordReplacement& replacement() const { return replacement_; }
    bool isSwitchOn() const;
    QColor backgroundColorForRow() const;
    void setHovered(bool hovered);
    ToggleSwitch* toggle() const { return switch_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    WordReplacement replacement_;
    bool isEvenRow_;
    bool isHovered_ = false;
    std::function<void()> onView_;
    ToggleSwitch* switch_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
};
