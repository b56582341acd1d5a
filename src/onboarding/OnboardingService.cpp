#include "onboarding/OnboardingService.h"

QList<PermissionService::PermissionType> OnboardingService::getMissingPermissions() {
    return getMissingPermissions(PermissionService::shared());
}

QList<PermissionService::PermissionType> OnboardingService::getMissingPermissions(
    const PermissionService& permissions) {
    using Type = PermissionService::PermissionType;
    QList<Type> missing;
    for (Type type : {Type::microphone, Type::speechRecognition, Type::accessibility})
        if (permissions.statusOf(type) != PermissionService::PermissionStatus::authorized) missing << type;
    return missing;
}
