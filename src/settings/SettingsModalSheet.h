#pragma once
#include <QDialog>

class CentralizedModalRouter;
class ModalStateManager;

// The sheet of the settings window: a window-modal dialog over it that shows the
// modal router. It never closes itself: Escape and its close button ask the
// manager to dismiss the current modal, and the settings content shows or hides
// the sheet as the manager says.
class SettingsModalSheet : public QDialog {
    Q_OBJECT
public:
    SettingsModalSheet(ModalStateManager& manager, QWidget* parent);

    CentralizedModalRouter* router() const { return router_; }

    void reject() override;

private:
    // The window title is the shown modal's own title.
    void syncTitle();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ModalStateManager& manager_;
    CentralizedModalRouter* router_ = nullptr;
};
