#pragma once
#include <QWidget>
#include <functional>

class ModalStateManager;
class QVBoxLayout;
struct ModalContext;

// Turns the manager's current modal into the view that shows it, chosen by its
// type and a substring of its id. It keeps no state of its own: each change of
// the current modal rebuilds the content in place. Every view it builds closes
// through the manager, also the plain fallbacks, which carry a close button so
// that no modal can wedge the queue.
class CentralizedModalRouter : public QWidget {
    Q_OBJECT
public:
    // Builds the view of a permission request; none: the request's key and "Dismiss".
    using PermissionRoute = std::function<QWidget*(const ModalContext&, ModalStateManager&, QWidget*)>;

    explicit CentralizedModalRouter(ModalStateManager& manager, QWidget* parent = nullptr);

    void setPermissionRoute(PermissionRoute route);

    // The id shown now; empty when no modal is current.
    QString shownModalId() const { return shownId_; }
    // The routed view; none when no modal is current.
    QWidget* content() const { return content_; }

private:
    void route();
    QWidget* build(const std::shared_ptr<const ModalContext>& modal);
    QWidget* routeHelpModal(const std::shared_ptr<const ModalContext>& modal);
    QWidget* routeOnboardingModal(const std::shared_ptr<const ModalContext>& modal);
    QWidget* routeSettingsModal(const std::shared_ptr<const ModalContext>& modal);
    QWidget* routePermissionModal(const std::shared_ptr<const ModalContext>& modal);

    ModalStateManager& manager_;
    PermissionRoute permissionRoute_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QString shownId_;
};
