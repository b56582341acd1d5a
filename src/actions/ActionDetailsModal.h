#pragma once
#include "actions/ActionResponse.h"

#include <QDialog>
#include <QStringList>

// What the catalogue says about one action, read-only: description, trigger, type,
// required parameters, script and messages. Window-modal, 600 by 500.
class ActionDetailsModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 500;
    // The section titles shown for an action, in order.
    static QStringList sectionTitles(const Action& action);

    explicit ActionDetailsModal(Action action, QWidget* parent = nullptr);
    const Action& action() const { return action_; }
    int dividerCount() const { return dividers_; }

private:
    Action action_;
    int dividers_ = 0;
};
