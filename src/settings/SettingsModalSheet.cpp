#include "settings/SettingsModalSheet.h"

#include "app/SheetWindow.h"
#include "notify/CentralizedModalRouter.h"
#include "notify/ModalStateManager.h"

#include <QCloseEvent>
#include <QVBoxLayout>

SettingsModalSheet::SettingsModalSheet(ModalStateManager& manager, QWidget* parent)
    : QDialog(parent), manager_(manager) {
    setObjectName(QStringLiteral("settingsModalSheet"));
    SheetWindow::apply(this, QStringLiteral("Wispertail"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    router_ = new CentralizedModalRouter(manager_, this);
    layout->addWidget(router_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // After the router's own connection, so the new modal's view is in place.
    connect(&manager_, &ModalStateManager::currentModalChanged, this, &SettingsModalSheet::syncTitle);
    syncTitle();
}

void SettingsModalSheet::syncTitle() {
    const QString shown = router_->content() ? router_->content()->windowTitle() : QString();
    setWindowTitle(shown.isEmpty() ? QStringLiteral("Wispertail") : shown);
}

// Escape: the modal goes through the manager, which then hides the sheet or shows the next one in it.
void SettingsModalSheet::reject() { manager_.dismissCurrentModal(); }

void SettingsModalSheet::closeEvent(QCloseEvent* event) {
    event->ignore();
    manager_.dismissCurrentModal();
}
