#pragma once
#include "platform/ScriptRunner.h"

#include <QList>
#include <QPointer>
#include <QStringList>

// Records every script instead of running it. A shell run stays open until the test
// finishes it with an outcome; stop() is recorded and, unless the test turns that
// off, ends the run as stopped.
class FakeScriptRunner final : public ScriptRunner {
public:
    struct Call {
        RunId id = 0;
        ShellRun run;
    };

    RunId runShell(const ShellRun& run, QObject* context, std::function<void(const ShellOutcome&)> done) override;
    void stop(RunId id) override;
    AppleScriptOutcome runAppleScript(const QString& source) override;

    // Ends a run: its `done` runs now (the test is on the main thread). False when unknown.
    bool finish(RunId id, ShellOutcome outcome);
    // An outcome that exited normally with `code`.
    static ShellOutcome exited(int code, QByteArray standardOutput = {}, QByteArray standardError = {});
    bool isRunning(RunId id) const;

    QList<Call> shellRuns;
    QStringList appleScripts;
    QStringList log;  // "shell <id>", "stop <id>", "applescript"
    AppleScriptOutcome appleScriptOutcome{true, std::nullopt};
    bool stopEndsRun = true;

private:
    struct Open {
        RunId id;
        bool hasContext;
        QPointer<QObject> context;
        std::function<void(const ShellOutcome&)> done;
    };
    QList<Open> open_;
    RunId nextId_ = 1;
};
