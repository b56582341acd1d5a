#pragma once
#include <QObject>
#include <QString>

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

    using QObject::QObject;
    static ActionService& shared();

    ActionDetectionResult detectAndExecuteAction(const QString& from);
};
