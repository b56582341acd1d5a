#pragma once
#include "platform/ScriptRunner.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QProcess;

// Shell scripts through QProcess on the main thread's event loop: no thread waits
// for a script, so one that runs for minutes leaves the program responsive. Each
// script gets a process group of its own, so stop() ends what it started too.
// AppleScript does not exist here; it answers so and the caller's failure path runs.
class ProcessScriptRunner final : public QObject, public ScriptRunner {
    Q_OBJECT
public:
    static inline const QString kShell = QStringLiteral("/bin/sh");
    static inline const QString kScriptName = QStringLiteral("wispertail");  // $0 of every script
    static inline const QString kNoAppleScript = QStringLiteral("AppleScript is not available on this system");
    // Captured output beyond this is dropped (the script keeps running).
    static constexpr qsizetype kMaxCapturedBytes = 16 * 1024 * 1024;

    explicit ProcessScriptRunner(QObject* parent = nullptr);
    ~ProcessScriptRunner() override;  // ends every run still going

    RunId runShell(const ShellRun& run, QObject* context, std::function<void(const ShellOutcome&)> done) override;
    void stop(RunId id) override;
    AppleScriptOutcome runAppleScript(const QString& source) override;

    int runningCount() const { return int(runs_.size()); }

private:
    struct Run {
        QProcess* process = nullptr;
        bool hasContext = false;
        QPointer<QObject> context;
        std::function<void(const ShellOutcome&)> done;
        ShellOutcome outcome;
        bool capture = false;
    };
    void finish(RunId id);
    void killGroup(const Run& run);

    QHash<RunId, Run> runs_;
    RunId nextId_ = 1;
};
