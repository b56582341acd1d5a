/*
 * Builds an ActionService whose effects on the outside land in fakes or recorded lists, so a test
 * can drive it and then read what happened. A test may first seed the catalogue cache and the
 * permission table, then calls start(), which wires the service to this struct's fields and drains
 * posted events before handing it out. Pushes stay open until answerSync() completes them, oldest
 * first. A restart replaces the service and reopens the settings, while the recorded lists and the
 * permission table carry on.
 */
#pragma once
// The action service over fakes: scripts, the desktop, the push, permissions and toasts.
#include "actions/ActionService.h"
#include "app/NotificationCenter.h"
#include "support/EventDrain.h"
#include "support/FakeScriptRunner.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnvironment.h"
#include "transcription/ServiceEndpoints.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

// A small catalogue: two categories of catalogue actions.
inline QByteArray rigCatalogue() {
    // The ids are numbers here but read as the texts "1" to "4". Only open_page declares its
    // placeholder under parameters, with url validation; archive is the one action that starts
    // disabled.
    return R"JSON({"mac": {
 "categories": {"web": {"displayName": "Web", "icon": "globe"}, "notes": {"displayName": "Notes", "icon": "note"}},
 "permissions": {
   "accessibility": {"displayName": "Accessibility Access", "description": "d", "settings_path": "p", "required_for_execution": true},
   "screen_recording": {"displayName": "Screen Recording", "description": "d", "settings_path": "p", "required_for_execution": false},
   "addressbook": {"displayName": "Contacts", "description": "d", "settings_path": "p", "required_for_execution": false}},
 "web": [
   {"id": 1, "slug": "web_search", "name": "Web Search", "trigger": "search for", "description": "d",
    "execution_type": "nsworkspace",
    "script": "NSWorkspace.shared.open(URL(string: \"https://example.org/?q={{query}}\")!)",
    "enabled": true, "user_configurable": true, "success_message": "Searching for {{query}}"},
   {"id": 2, "slug": "open_page", "name": "Open Page", "trigger": "open page", "description": "d",
    "execution_type": "nsworkspace", "script": "NSWorkspace.shared.open(URL(string: \"{{url}}\")!)",
    "parameters": {"url": {"type": "string", "validation": "url", "extract_from": "speech"}},
    "enabled": true, "user_configurable": true, "success_message": "Opened",
    "error_fallback": "That page could not be opened"}],
 "notes": [
   {"id": 3, "slug": "take_note", "name": "Take Note", "trigger": "take a note", "description": "d",
    "execution_type": "shell", "script": "printf '%s' {{text}}", "enabled": true, "user_configurable": true,
    "success_message": "Noted {{text}}"},
   {"id": 4, "slug": "archive", "name": "Archive", "trigger": "archive", "description": "d",
    "execution_type": "shell", "script": "true", "enabled": false, "user_configurable": true}]
}})JSON";
}

struct ActionRig {
    using Type = PermissionService::PermissionType;
    using Status = PermissionService::PermissionStatus;

    // Puts a catalogue where the service finds its cache, as a fetch would have left it.
    void storeCache(const QByteArray& catalogue) {
        env.defaults->set(ActionService::kActionsCacheKey, catalogue);
        // Computed from the settings as they stand at this call, so a later change to them leaves
        // the stored origin as it was.
        env.defaults->set(ActionService::kActionsCacheOriginKey,
                          ServiceEndpoints::apiUrl(*env.defaults, QStringLiteral("/api/actions")).toString());
    }

    // The callbacks capture this rig, so it must stay at its address while the service lives. The
    // returned reference ends with the next start() or restart().
    ActionService& start() {
        ActionService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.scripts = &scripts;
        d.workspace = &workspace;
        d.notifications = &center;
        // Nothing is answered here: the list is recorded and the completion kept, so a test can
        // look at the state while a push is still open.
        d.syncActions = [this](QList<ActionPreference> list, ActionService::SyncCompletion done) {
            syncs << list;
            syncDone << done;
        };
        // A type missing from the table gives nullopt, which is a different answer from a listed
        // status such as denied.
        d.permissionStatus = [this](Type t) -> std::optional<Status> {
            if (!permissionTable.contains(t)) return std::nullopt;
            return permissionTable.value(t);
        };
        // Completes before returning. Without grantOnRequest the table is untouched, so a status
        // read inside done() still gives the old answer.
        d.requestSystemPermission = [this](Type t, std::function<void()> done) {
            requested << t;
            if (grantOnRequest) permissionTable.insert(t, Status::authorized);
            done();
        };
        d.showActionNotification = [this](const QString& t) { shown << t; };
        d.showActionFailure = [this](const QString& t) { failed << t; };
        d.playOutcomeSound = [this](bool ok) { sounds << (ok ? QStringLiteral("success") : QStringLiteral("error")); };
        d.showDebugOptions = [this] { return debug; };
        service = std::make_unique<ActionService>(d);
        testing_support::drainPostedEvents();
        return *service;
    }
    // The next launch: the same settings, a new service.
    ActionService& restart() {
        // The service goes first because it holds a raw pointer to the settings that are reopened
        // next.
        service.reset();
        env.reopenDefaults();
        return start();
    }
    // Answers the oldest push still open.
    void answerSync(bool result, std::optional<QString> error = std::nullopt) {
        if (syncDone.isEmpty()) return;
        // Taken off the list before it is called, so a push started by the completion queues
        // behind the others.
        auto done = syncDone.takeFirst();
        done(result, std::move(error));
    }
    // A push number out of range gives an empty list, the same as a push of no actions; check
    // syncs.size() where that matters.
    QStringList syncedIds(int push) const {
        QStringList ids;
        for (const ActionPreference& p : syncs.value(push)) ids << p.id;
        return ids;
    }
    bool drain() { return testing_support::drainPostedEvents(); }

    TestEnvironment env;
    LogCapture logs;
    FakeScriptRunner scripts;
    FakeWorkspace workspace;
    NotificationCenter center;
    QList<QList<ActionPreference>> syncs;
    QList<ActionService::SyncCompletion> syncDone;
    QHash<Type, Status> permissionTable;
    QList<Type> requested;
    bool grantOnRequest = false;
    QStringList shown;
    QStringList failed;
    QStringList sounds;  // "success" or "error", in order
    bool debug = false;
    // Declared last so that it is destroyed first, while the fakes and settings it points to still
    // exist.
    std::unique_ptr<ActionService> service;
};
