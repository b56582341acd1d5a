/*
 * Has Qt register the linked-in resources, from the global namespace as Q_INIT_RESOURCE requires.
 */
#include "app/Resources.h"

#include <QtGlobal>

void initWispertailResources() { Q_INIT_RESOURCE(resources); }
