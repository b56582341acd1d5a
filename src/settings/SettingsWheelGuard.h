#pragma once
#include <QObject>

class QWidget;

// Keeps the mouse wheel for the page: over a drop-down, slider or number box inside
// `scope`, the wheel scrolls what holds the control, unless the user has clicked into
// (or tabbed to) the control first. Passing over a control neither changes its value nor
// takes the focus. Covers controls that panes add later too. Main thread only.
class SettingsWheelGuard : public QObject {
    Q_OBJECT
public:
    explicit SettingsWheelGuard(QWidget* scope);
    // A control whose value the wheel would change.
    static bool isValueControl(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* scope_;
};
