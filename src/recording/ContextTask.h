#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The selected text of the application in front, captured while the user speaks
// and awaited by the post-recording pipeline. Main thread only.
class ContextTask {
public:
    using Value = std::optional<QString>;

    bool isFinished() const { return finished_; }
    // Runs at once when the value is there, else when it arrives.
    void then(std::function<void(const Value&)> callback) {
        if (finished_) {
            callback(value_);
            return;
        }
        waiting_.push_back(std::move(callback));
    }
    void finish(Value value) {
        if (finished_) return;
        finished_ = true;
        value_ = std::move(value);
        for (auto& callback : std::exchange(waiting_, {})) callback(value_);
    }

private:
    bool finished_ = false;
    Value value_;
    std::vector<std::function<void(const Value&)>> waiting_;
};

using ContextTaskRef = std::shared_ptr<ContextTask>;
