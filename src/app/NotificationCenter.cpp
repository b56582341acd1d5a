/*
 * Passes each posted notification on to connected receivers, through one object that is never
 * deleted.
 */
#include "app/NotificationCenter.h"

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter* instance = new NotificationCenter();
    return *instance;
}

void NotificationCenter::post(const QString& name, const QVariant& object) { emit posted(name, object); }
