#include "notify/CentralizedModalRouter.h"

#include "actions/AddressBookContactsView.h"

#include "notify/GenericModalView.h"
#include "notify/ModalStateManager.h"
#include "notify/PermissionModals.h"
#include "notify/PermissionService.h"
#include "platform/Log.h"

#include <QVBoxLayout>

CentralizedModalRouter::CentralizedModalRouter(ModalStateManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("modalRouter"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    // The full permission modals by default; tests and hosts may route elsewhere.
    permissionRoute_ = [](const ModalContext& modal, ModalStateManager& manager, QWidget* parent) {
        return ::routePermissionModal(modal, PermissionService::shared(), manager, parent);
    };
    connect(&manager_, &ModalStateManager::currentModalChanged, this, &CentralizedModalRouter::route);
    route();
}

void CentralizedModalRouter::setPermissionRoute(PermissionRoute route) {
    permissionRoute_ = std::move(route);
    this->route();
}

void CentralizedModalRouter::route() {
    if (content_) {
        // Often we are inside one of its buttons' clicks: detach now, delete later.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
        content_ = nullptr;
    }
    const auto modal = manager_.currentModal();
    shownId_ = modal ? modal->request.modalId : QString();
    if (!modal) return;
    Log::line(QStringLiteral("🔧 CentralizedModalRouter: Routing modal ID: ") + modal->request.modalId +
              QStringLiteral(", Type: ") + modalTypeName(modal->request.modalType));
    content_ = build(modal);
    if (content_) {
        layout_->addWidget(content_);
        content_->show();
    }
}

QWidget* CentralizedModalRouter::build(const std::shared_ptr<const ModalContext>& modal) {
    switch (modal->request.modalType) {
    case ModalType::onboarding: return routeOnboardingModal(modal);
    case ModalType::settings: return routeSettingsModal(modal);
    case ModalType::error:
    case ModalType::confirmation: return new GenericModalView(GenericModalView::Kind::generic, modal, manager_, this);
    case ModalType::permission: return routePermissionModal(modal);
    case ModalType::help: return routeHelpModal(modal);
    }
    return nullptr;
}

// The pane help modals are not built yet: their requests show the generic help
// with the same way out.
QWidget* CentralizedModalRouter::routeHelpModal(const std::shared_ptr<const ModalContext>& modal) {
    return new GenericModalView(GenericModalView::Kind::help, modal, manager_, this);
}

QWidget* CentralizedModalRouter::routeOnboardingModal(const std::shared_ptr<const ModalContext>& modal) {
    const QString& id = modal->request.modalId;
    if (id.contains(QStringLiteral("dictionary-help")) || id.contains(QStringLiteral("help")))
        return new GenericModalView(GenericModalView::Kind::help, modal, manager_, this);
    Log::line(QStringLiteral("✅ CentralizedModalRouter: Showing generic onboarding modal"));
    return new GenericModalView(GenericModalView::Kind::plain, modal, manager_, this,
                                QStringLiteral("Onboarding Modal"));
}

QWidget* CentralizedModalRouter::routeSettingsModal(const std::shared_ptr<const ModalContext>& modal) {
    if (modal->request.modalId.contains(QStringLiteral("contacts"))) {
        // A missing key or a value that is not a contact list shows the empty browser.
        const QVariant list = modal->request.contextData.value(QStringLiteral("contacts"));
        const QList<Contact> contacts = list.canConvert<QList<Contact>>() ? list.value<QList<Contact>>() : QList<Contact>();
        Log::line(QStringLiteral("✅ CentralizedModalRouter: Showing AddressBookContactsView"));
        return new AddressBookContactsView(contacts, &manager_, this);
    }
    Log::line(QStringLiteral("✅ CentralizedModalRouter: Showing generic settings modal"));
    return new GenericModalView(GenericModalView::Kind::plain, modal, manager_, this,
                                QStringLiteral("Settings Modal"));
}

QWidget* CentralizedModalRouter::routePermissionModal(const std::shared_ptr<const ModalContext>& modal) {
    if (permissionRoute_)
        if (QWidget* view = permissionRoute_(*modal, manager_, this)) return view;
    return new GenericModalView(GenericModalView::Kind::generic, modal, manager_, this);
}
