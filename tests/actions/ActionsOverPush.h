#pragma once
#include "../account/SettingsPushRig.h"
#include "actions/ActionService.h"

#include <optional>

// An action service whose preferences sync goes through the rig's real settings push.
inline ActionService::Dependencies actionsOverPush(SettingsPushRig& push) {
    ActionService::Dependencies d;
    d.defaults = push.env.defaults.get();
    d.syncActions = [&push](QList<ActionPreference> list, ActionService::SyncCompletion done) {
        push.settings->syncActionsToServer(std::move(list), [done](bool r, std::optional<SettingsPushFailure> f) {
            done(r, f ? std::optional<QString>(f->description()) : std::nullopt);
        });
    };
    return d;
}
