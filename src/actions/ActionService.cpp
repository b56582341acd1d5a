#include "actions/ActionService.h"

ActionService& ActionService::shared() {
    static ActionService* instance = new ActionService;
    return *instance;
}

ActionService::ActionDetectionResult ActionService::detectAndExecuteAction(const QString&) {
    return ActionDetectionResult::none();
}
