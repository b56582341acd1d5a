#pragma once
#include "onboarding/HelpVideoThumbnail.h"

#include <QWidget>
#include <functional>

class HttpSession;
class ModalStateManager;
class OnboardingVideoService;
class Workspace;
class QVBoxLayout;
struct ModalContext;

// Turns the manager's current modal into the view that shows it, chosen by its
// type and a substring of its id. It keeps no state of its own: each change of
// the current modal rebuilds the content in place, and a publication of the video
// service hands the Actions help its entry again. Every view it builds closes
// through the manager, also the plain fallbacks, which carry a close button so
// that no modal can wedge the queue.
class CentralizedModalRouter : public QWidget {
    Q_OBJECT
public:
    // Builds the view of a permission request; none: the request's key and "Dismiss".
    using PermissionRoute = std::function<QWidget*(const ModalContext&, ModalStateManager&, QWidget*)>;

    // Without a video service: the process-wide one.
    explicit CentralizedModalRouter(ModalStateManager& manager, QWidget* parent = nullptr);
    CentralizedModalRouter(ModalStateManager& manager, OnboardingVideoService& videos, QWidget* parent = nullptr);

    void setPermissionRoute(PermissionRoute route);
    // Where the help modals open their video and fetch their thumbnail; null: the process-wide ones.
    void setHelpVideoPeers(Workspace* workspace, HttpSession* session);

    // The id shown now; empty when no modal is current.
    QString shownModalId() const { return shownId_; }
    // The routed view; none when no modal is current.
    QWidget* content() const { return content_; }

private:
    void route();
    void videosChanged();
    void logRouting() const;
    QWidget* build(const std::shared_ptr<const ModalContext>& modal);
    QWidget* routeHelpModal(const std::shared_ptr<const ModalContext>& modal);
    QWidget* routeOnboardingModal(const std::shared_ptr<const ModalContext>& modal);
    QWidget* routeSettingsModal(const std::shared_ptr<const ModalContext>& modal);
    QWidget* routePermissionModal(const std::shared_ptr<const ModalContext>& modal);

    ModalStateManager& manager_;
    HelpVideoDependencies help_;
    PermissionRoute permissionRoute_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QString shownId_;
};
