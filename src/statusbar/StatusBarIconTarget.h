#pragma once
#include "model/SessionState.h"

// What the status arbiter draws on: the status item, or anything a test puts in
// its place.
class StatusBarIconTarget {
public:
    virtual ~StatusBarIconTarget() = default;
    // Called on every displayed change and on every animation frame of an animated state.
    virtual void updateStatusBarIcon(const StatusBarState& state) = 0;
};
