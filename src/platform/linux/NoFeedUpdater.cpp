/*
 * Supplies the text that sends users to their package manager, since this updater does nothing
 * itself.
 */
#include "platform/linux/NoFeedUpdater.h"

QString NoFeedUpdater::unavailableExplanation() const {
    return QStringLiteral(
        "On Linux, Wispertail is installed and updated through your distribution's packages. "
        "To check for updates, use your system's package manager (for example, \"sudo apt update && sudo apt upgrade\").");
}
