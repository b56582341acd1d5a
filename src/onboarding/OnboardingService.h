#pragma once
#include "notify/PermissionService.h"

#include <QList>

// What the first-run wizard needs to know about the program's state.
class OnboardingService {
public:
    // Among microphone, speech recognition and accessibility, in that order, those
    // whose status is not `authorized` (a permission never checked is not granted).
    static QList<PermissionService::PermissionType> getMissingPermissions();
    static QList<PermissionService::PermissionType> getMissingPermissions(const PermissionService& permissions);
};
