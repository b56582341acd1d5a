/*
 * Keeps one view on screen for the manager's current modal. Control runs through route(), called
 * at construction, on currentModalChanged and by both setters: it drops the old view, then build()
 * picks a route method by modal type. The onboarding, settings and help methods go on to test
 * substrings of the id. Help views are built with help_, which is therefore filled before the
 * first route(). A change in the video service takes its own path through videosChanged(), which
 * keeps the shown view.
 */
#include "notify/CentralizedModalRouter.h"

#include "actions/ActionsHelpModal.h"
#include "actions/AddressBookContactsView.h"
#include "dictionary/DictionaryHelpModal.h"

#include "notify/GenericModalView.h"
#include "notify/ModalStateManager.h"
#include "notify/PermissionModals.h"
#include "notify/PermissionService.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Log.h"

#include <QVBoxLayout>

CentralizedModalRouter::CentralizedModalRouter(ModalStateManager& manager, QWidget* parent)
    : CentralizedModalRouter(manager, OnboardingVideoService::shared(), parent) {}

// The manager is held by reference and must outlive the router.
CentralizedModalRouter::CentralizedModalRouter(ModalStateManager& manager, OnboardingVideoService& videos,
                                               QWidget* parent)
    : QWidget(parent), manager_(manager) {
    help_.videos = &videos;
    help_.modals = &manager_;
    setObjectName(QStringLiteral("modalRouter"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // The router takes its layout's size hint as a fixed size, so it grows and shrinks with the
    // view inside.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    // The full permission modals by default; tests and hosts may route elsewhere.
    permissionRoute_ = [](const ModalContext& modal, ModalStateManager& manager, QWidget* parent) {
        // The leading :: selects the free function; without it the name would find the private
        // method.
        return ::routePermissionModal(modal, PermissionService::shared(), manager, parent);
    };
    connect(&manager_, &ModalStateManager::currentModalChanged, this, &CentralizedModalRouter::route);
    connect(&videos, &OnboardingVideoService::changed, this, &CentralizedModalRouter::videosChanged);
    // A modal may be current already, and no change signal would announce it.
    route();
}

void CentralizedModalRouter::setHelpVideoPeers(Workspace* workspace, HttpSession* session) {
    help_.workspace = workspace;
    help_.session = session;
    // The view on screen was built with the earlier peers, so it is built anew.
    route();
}

void CentralizedModalRouter::logRouting() const {
    // Needs a current modal, since the pointer is used unchecked; both callers test for one first.
    const auto modal = manager_.currentModal();
    Log::line(QStringLiteral("🔧 CentralizedModalRouter: Routing modal ID: ") + modal->request.modalId +
              QStringLiteral(", Type: ") + modalTypeName(modal->request.modalType));
}

// The same modal stays on screen: the Actions help gets the entry as it is now,
// the Dictionary help follows the service itself.
void CentralizedModalRouter::videosChanged() {
    if (!manager_.currentModal()) return;
    logRouting();
    // The cast gives null for other views and for a null content_, so only the Actions help is
    // touched.
    if (auto* actionsHelp = qobject_cast<ActionsHelpModal*>(content_))
        actionsHelp->setActionsVideo(help_.videoService().actionsVideo());
}

void CentralizedModalRouter::setPermissionRoute(PermissionRoute route) {
    permissionRoute_ = std::move(route);
    // The parameter hides the method's name, hence this->.
    this->route();
}

void CentralizedModalRouter::route() {
    if (content_) {
        // Often we are inside one of its buttons' clicks: detach now, delete later.
        content_->hide();
        // Losing its parent takes the old view out of layout_ before the new one is added.
        content_->setParent(nullptr);
        content_->deleteLater();
        content_ = nullptr;
    }
    const auto modal = manager_.currentModal();
    // Set before the early return, so the id becomes empty when the last modal closes.
    shownId_ = modal ? modal->request.modalId : QString();
    if (!modal) return;
    logRouting();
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
    // A type without a case yields null; route() then shows nothing, though shownId_ still holds
    // the id.
    return nullptr;
}

QWidget* CentralizedModalRouter::routeHelpModal(const std::shared_ptr<const ModalContext>& modal) {
    const QString& id = modal->request.modalId;
    // Tested first, so an id containing both names gets the Dictionary help. The match is
    // case-sensitive.
    if (id.contains(QStringLiteral("dictionary-help"))) {
        Log::line(QStringLiteral("✅ CentralizedModalRouter: Showing DictionaryHelpModal"));
        return new DictionaryHelpModal(help_, this);
    }
    if (id.contains(QStringLiteral("actions-help"))) {
        Log::line(QStringLiteral("✅ CentralizedModalRouter: Showing ActionsHelpModal"));
        return new ActionsHelpModal(help_.videoService().actionsVideo(), help_, this);
    }
    // An id of just "help" ends here, whereas as an onboarding modal it would get the Actions
    // help.
    return new GenericModalView(GenericModalView::Kind::help, modal, manager_, this);
}

QWidget* CentralizedModalRouter::routeOnboardingModal(const std::shared_ptr<const ModalContext>& modal) {
    const QString& id = modal->request.modalId;
    // Must come before the test for "help", which "dictionary-help" also contains.
    if (id.contains(QStringLiteral("dictionary-help"))) {
        Log::line(QStringLiteral("✅ CentralizedModalRouter: Showing DictionaryHelpModal for modal: ") + id);
        return new DictionaryHelpModal(help_, this);
    }
    // Any onboarding id naming help, not only "actions-help", gets the Actions help.
    if (id.contains(QStringLiteral("help"))) {
        // Read once, so the log and the view agree. The entry may be absent; the view is built
        // anyway and videosChanged() can supply it later.
        const std::optional<ActionsVideo> video = help_.videoService().actionsVideo();
        Log::line(QStringLiteral("✅ CentralizedModalRouter: Showing ActionsHelpModal for modal: ") + id);
        Log::line(QStringLiteral("✅ ActionsVideo available: ") + (video ? QStringLiteral("true") : QStringLiteral("false")));
        return new ActionsHelpModal(video, help_, this);
    }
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
    // Calling an empty std::function throws, so it is tested first. A route may also decline by
    // returning null; both cases fall through to the generic view.
    if (permissionRoute_)
        if (QWidget* view = permissionRoute_(*modal, manager_, this)) return view;
    return new GenericModalView(GenericModalView::Kind::generic, modal, manager_, this);
}
