#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Runs the scripts of voice actions. A shell script runs as
//   /bin/sh -c <script> wispertail
// with value n in the environment variable named valueVariable(n), so values reach it
// only as data, never as script text, and nothing the script does to its positional
// parameters (set, shift, functions) moves them.
// Main thread; nothing here waits for a script to end.
class ScriptRunner {
public:
    using RunId = quint64;

    // The variable that carries value n (1, 2, ...).
    static QString valuePrefix() { return QStringLiteral("WISPERTAIL_VALUE_"); }
    static QString valueVariable(qsizetype n) { return valuePrefix() + QString::number(n); }

    struct ShellRun {
        QString script;
        QStringList values;          // in valueVariable(1), valueVariable(2), ...
        bool captureOutput = false;  // false: the script writes to the program's own output
    };
    struct ShellOutcome {
        bool started = false;
        QString startError;         // why it did not start
        bool exitedNormally = false;  // false: killed by a signal
        int exitCode = -1;          // when it exited normally
        bool stopped = false;       // ended by stop()
        QByteArray standardOutput;  // captured runs only
        QByteArray standardError;
        bool succeeded() const { return started && exitedNormally && exitCode == 0 && !stopped; }
    };
    struct AppleScriptOutcome {
        bool compiled = false;
        std::optional<QString> errorMessage;  // set when it did not run to the end
    };

    virtual ~ScriptRunner() = default;
    // Starts the script and returns at once. `done` runs once on the main thread,
    // never inside this call, unless `context` is destroyed first.
    virtual RunId runShell(const ShellRun& run, QObject* context, std::function<void(const ShellOutcome&)> done) = 0;
    // Ends a run and whatever it started; its `done` reports `stopped`. Unknown or
    // finished runs are ignored.
    virtual void stop(RunId id) = 0;
    // Compiles and runs AppleScript source on the calling thread.
    virtual AppleScriptOutcome runAppleScript(const QString& source) = 0;
};
