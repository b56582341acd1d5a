#pragma once
#include <functional>

// The system's view of the network path. Reports arrive on the main thread, the
// first one soon after start() when the system can tell at all.
class NetworkPath {
public:
    enum class Report { satisfied, unsatisfied, requiresConnection };
    virtual ~NetworkPath() = default;
    virtual void start(std::function<void(Report)> onReport) = 0;
};
