#pragma once
#include "model/SessionState.h"
#include "statusbar/StatePriority.h"

#include <QString>
#include <optional>

// What one requester wants the status item to show. With a timeout (seconds)
// the request withdraws itself that long after it was stored.
struct BasicStateRequest {
    StatusBarState requestedState;
    StatePriority priority = StatePriority::normal;
    QString requesterId;
    std::optional<double> timeout;
};
