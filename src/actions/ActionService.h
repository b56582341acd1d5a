#pragma once
#include "platform/Secret.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Defaults;
class HttpSession;

// Voice actions: finds the action a result asks for and runs it. Main thread.
// The action catalogue arrives with the voice-action work; until then nothing matches.
class ActionService : public QObject {
    Q_OBJECT
public:
    struct ActionDetectionResult {
        enum class Kind { executed, disabled, none };
        Kind kind = Kind::none;
        QString action;  // the matched action's name; empty for none

        static ActionDetectionResult none() { return {}; }
        static ActionDetectionResult executed(QString action) { return {Kind::executed, std::move(action)}; }
        static ActionDetectionResult disabled(QString action) { return {Kind::disabled, std::move(action)}; }
        friend bool operator==(const ActionDetectionResult&, const ActionDetectionResult&) = default;
    };
    // Where the catalogue comes from; null members mean the process-wide ones.
    struct FetchSetup {
        Defaults* defaults = nullptr;
        HttpSession* session = nullptr;
        std::function<std::optional<Secret>()> token;
    };

    using QObject::QObject;
    static ActionService& shared();

    ActionDetectionResult detectAndExecuteAction(const QString& from);

    void setFetchSetup(FetchSetup setup) { fetch_ = std::move(setup); }
    // GET /api/actions on the plain session; `done` runs when it has ended, also on failure.
    void fetchActions(QObject* context, std::function<void()> done);
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

private:
    FetchSetup fetch_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};
