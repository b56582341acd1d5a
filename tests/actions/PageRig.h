/*
 * Puts an ActionsSettingsView on top of an ActionRig and lays it out off screen for tests. The
 * constructor seeds the catalogue and permissions and starts the service; the view itself is built
 * at the first call of page() or shown() and reused afterwards. Tests can therefore add their own
 * actions before the view exists or while it is up. The view holds raw pointers into this struct,
 * so the service must not be restarted once it has been built.
 */
#pragma once
// The actions page over the rig's service, a private modal queue and video service.
#include "../account/FakeAlertPresenter.h"
#include "ActionRig.h"
#include "actions/ActionsSettingsView.h"
#include "notify/ModalStateManager.h"
#include "onboarding/OnboardingVideoService.h"

#include <QApplication>

// Three categories, permissions of every status, and a long trigger.
inline QByteArray pageCatalogue() {
    // record_screen asks for three permissions so that one row meets three cases of the
    // constructor's table: microphone authorized, screen recording denied, and accessibility not
    // listed at all.
    return R"JSON({"mac": {
 "categories": {"web": {"displayName": "Web", "icon": "globe"}, "apps": {"displayName": "Applications", "icon": "hammer"},
                "system": {"displayName": "System", "icon": "gearshape"}},
 "permissions": {
   "accessibility": {"displayName": "Accessibility", "description": "d", "settings_path": "p", "required_for_execution": true},
   "screen_recording": {"displayName": "Screen Recording", "description": "d", "settings_path": "p", "required_for_execution": false},
   "microphone": {"displayName": "Microphone", "description": "d", "settings_path": "p", "required_for_execution": false}},
 "web": [
   {"id": 1, "slug": "web_search", "name": "Web Search", "trigger": "search for", "description": "Search the web for what you say",
    "execution_type": "nsworkspace", "script": "NSWorkspace.shared.open(URL(string: \"https://example.org/?q={{query}}\")!)",
    "enabled": true, "user_configurable": true},
   {"id": 2, "slug": "open_page", "name": "Open Page", "trigger": "open the page called", "description": "Open a web page by its address",
    "execution_type": "nsworkspace", "script": "x", "enabled": true, "user_configurable": true}],
 "apps": [
   {"id": 3, "slug": "record_screen", "name": "Record Screen", "trigger": "record my screen", "description": "Start a screen recording",
    "execution_type": "shell", "script": "true", "permissions_required": ["microphone", "screen_recording", "accessibility"],
    "enabled": true, "user_configurable": true},
   {"id": 4, "slug": "archive_mail", "name": "Archive Mail", "trigger": "archive this message", "description": "Archive the selected message",
    "execution_type": "shell", "script": "true", "enabled": false, "user_configurable": true}],
 "system": [
   {"id": 5, "slug": "lock", "name": "Lock Screen", "trigger": "lock the screen", "description": "Lock the screen now",
    "execution_type": "shell", "script": "true", "enabled": true, "user_configurable": true}]
}})JSON";
}

struct PageRig {
    using Status = PermissionService::PermissionStatus;
    // The cache and permissions go in before start(), so the service has them from its
    // construction on. With false it starts without a stored catalogue.
    explicit PageRig(bool withCatalogue = true) {
        if (withCatalogue) actions.storeCache(pageCatalogue());
        actions.permissionTable.insert(ActionRig::Type::microphone, Status::authorized);
        actions.permissionTable.insert(ActionRig::Type::screenRecording, Status::denied);
        actions.start();
        videos = std::make_unique<OnboardingVideoService>(actions.env.defaults.get());
    }
    ActionsSettingsView& page() {
        if (!view) {
            ActionsSettingsView::Dependencies d;
            d.actions = actions.service.get();
            d.modals = &modals;
            d.videos = videos.get();
            d.clock = &actions.env.clock;
            d.alerts = &alerts;
            // Reads the field at the time of the call, so a test can change the status after the
            // page is built.
            d.automationStatus = [this] { return automation; };
            d.showDebugOptions = [this] { return debug; };
            d.fetchOnShow = false;
            view = std::make_unique<ActionsSettingsView>(d);
        }
        return *view;
    }
    // The page as the settings window lays it out: 540 wide, as tall as it needs.
    ActionsSettingsView& shown(int minimumHeight = 0) {
        ActionsSettingsView& p = page();
        // Lets the page count as shown and go through layout without a window appearing on the
        // desktop.
        p.setAttribute(Qt::WA_DontShowOnScreen);
        p.show();
        p.resize(540, std::max(minimumHeight, p.sizeHint().height()));
        QApplication::processEvents();
        // Asks for the height a second time because it can depend on the width: the first pass
        // settles the layout at 540, and the hint may then differ. With a minimum of 700, a hint
        // of 500 gives 700 and a hint of 900 gives 900.
        p.resize(540, std::max(minimumHeight, p.sizeHint().height()));
        actions.drain();
        return p;
    }
    void addOwn(const QString& title, const QString& trigger, const QString& script, const QString& type) {
        actions.service->addCustomAction(title, trigger, script, type);
    }

    ActionRig actions;
    ModalStateManager modals;
    FakeAlertPresenter alerts;
    std::unique_ptr<OnboardingVideoService> videos;
    std::optional<Status> automation = Status::authorized;
    bool debug = false;
    // Declared last so that the view is destroyed before the service, modals, alerts and videos it
    // was given.
    std::unique_ptr<ActionsSettingsView> view;
};
