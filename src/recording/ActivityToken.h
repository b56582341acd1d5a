#pragma once
#include <functional>
#include <memory>

// Keeps a session activity published while held. The closure runs exactly once,
// when the last owner drops the token.
class ActivityToken {
public:
    explicit ActivityToken(std::function<void()> onDeinit) : onDeinit_(std::move(onDeinit)) {}
    ~ActivityToken();
    ActivityToken(const ActivityToken&) = delete;
    ActivityToken& operator=(const ActivityToken&) = delete;

private:
    std::function<void()> onDeinit_;
};

using ActivityTokenRef = std::shared_ptr<ActivityToken>;
