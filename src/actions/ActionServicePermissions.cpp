// The permission helpers: the catalogue's permission keys against the permission service.
#include "actions/ActionService.h"

#include "platform/Log.h"

#include <QPointer>
#include <algorithm>

namespace {
using Type = PermissionService::PermissionType;

// The keys the program acts on; every other key is described but not handled.
std::optional<Type> handledType(const QString& key) {
    if (key == QLatin1String("microphone")) return Type::microphone;
    if (key == QLatin1String("accessibility")) return Type::accessibility;
    if (key == QLatin1String("screen_recording")) return Type::screenRecording;
    return std::nullopt;
}

// An injected d.permissionStatus takes over completely: its answer is returned as it is, with no
// fallback to the shared table. Without one, a type that has no entry in the table gives nullopt,
// which callers must treat as "not known", not as a denial.
std::optional<PermissionService::PermissionStatus> serviceStatus(
    const ActionService::Dependencies& d, Type type) {
    if (d.permissionStatus) return d.permissionStatus(type);
    const PermissionService::StatusTable& table = PermissionService::shared().status();
    const auto it = table.constFind(type);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}
}  // namespace

// Folds the service's states into the three reported here. A restricted permission counts as
// denied, while a check still running or a missing answer counts as notDetermined.
ActionService::PermissionStatus ActionService::permissionStatusFrom(
    std::optional<PermissionService::PermissionStatus> status) {
    if (!status) return PermissionStatus::notDetermined;
    switch (*status) {
    case PermissionService::PermissionStatus::authorized: return PermissionStatus::granted;
    case PermissionService::PermissionStatus::denied:
    case PermissionService::PermissionStatus::restricted: return PermissionStatus::denied;
    case PermissionService::PermissionStatus::notDetermined:
    case PermissionService::PermissionStatus::checking: break;
    }
    return PermissionStatus::notDetermined;
}

std::optional<PermissionInfo> ActionService::getPermissionInfo(const QString& key) const {
    const auto it = permissions_.constFind(key);
    if (debugOptions()) {
        QStringList keys = permissions_.keys();
        // Sorting makes the logged list independent of the container's own order.
        std::sort(keys.begin(), keys.end());
        QStringList quoted;
        for (const QString& k : keys) quoted << u'"' + k + u'"';
        Log::line(QStringLiteral("🔍 DEBUG: getPermissionInfo called with key: '") + key + u'\'');
        Log::line(QStringLiteral("🔍 DEBUG: Available permission keys: [") + quoted.join(QStringLiteral(", ")) + u']');
        Log::line(QStringLiteral("🔍 DEBUG: Total permissions count: %1").arg(permissions_.size()));
        Log::line(it != permissions_.constEnd()
                      ? QStringLiteral("✅ DEBUG: Found permission info for key: '") + key + u'\''
                      : QStringLiteral("❌ DEBUG: No permission info found for key: '") + key + u'\'');
    }
    if (it == permissions_.constEnd()) return std::nullopt;
    return *it;
}

bool ActionService::checkPermission(const QString& key) const {
    if (!permissions_.contains(key)) {
        Log::line(QStringLiteral("⚠️ Unknown permission: ") + key);
        return false;
    }
    const std::optional<Type> type = handledType(key);
    if (!type) {
        Log::line(QStringLiteral("⚠️ Permission checking not implemented for: ") + key);
        return false;
    }
    // An empty optional compares unequal to authorized, so a missing status gives false without
    // being dereferenced. False therefore covers undetermined and checking as well as denied.
    return serviceStatus(d_, *type) == PermissionService::PermissionStatus::authorized;
}

// The answer reaches done through this object's event loop, even when the key is refused at once,
// so code after the call runs before it on the same thread. The context is optional; if one was
// given and has been destroyed by then, the answer is dropped.
void ActionService::requestPermission(const QString& key, QObject* context, std::function<void(bool)> done) {
    // A null guard alone could mean either that no context was given or that it has since been
    // destroyed. This flag keeps the two apart.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto answer = [this, hasContext, guard, done](bool granted) {
        // Always later, never inside the call.
        QMetaObject::invokeMethod(
            this,
            [hasContext, guard, done, granted] {
                if (hasContext && !guard) return;
                if (done) done(granted);
            },
            Qt::QueuedConnection);
    };
    const auto info = permissions_.constFind(key);
    if (info == permissions_.constEnd()) {
        Log::line(QStringLiteral("⚠️ Unknown permission: ") + key);
        return answer(false);
    }
    Log::line(QStringLiteral("🔑 Requesting permission: ") + info->displayName);
    const std::optional<Type> type = handledType(key);
    if (!type) {
        Log::line(QStringLiteral("⚠️ Permission request not implemented for: ") + key);
        return answer(false);
    }
    // The reply may come after this object is gone, and answer holds a plain this pointer, so
    // afterRequest must test self before calling it.
    QPointer<ActionService> self(this);
    auto afterRequest = [self, type, answer] {
        if (!self) return;
        // The status is read afresh instead of using the one passed to the callback, so the
        // injected and the shared route decide by the same rule as checkPermission.
        answer(serviceStatus(self->d_, *type) == PermissionService::PermissionStatus::authorized);
    };
    if (d_.requestSystemPermission) return d_.requestSystemPermission(*type, afterRequest);
    PermissionService::shared().requestPermission(*type, [afterRequest](PermissionService::PermissionStatus) {
        afterRequest();
    });
}

// Unlike checkPermission, this does not consult permissions_: "microphone" gets its real status
// even if the catalogue lacks it, where checkPermission would return false.
ActionService::PermissionStatus ActionService::getPermissionStatus(const QString& key) const {
    const std::optional<Type> type = handledType(key);
    if (!type) {
        Log::line(QStringLiteral("⚠️ Unknown permission key: ") + key);
        return PermissionStatus::notDetermined;
    }
    return permissionStatusFrom(serviceStatus(d_, *type));
}
