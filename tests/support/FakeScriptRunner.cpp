/*
 * Runs nothing. runShell() files the callback under a fresh id, and the run stays open until the
 * test calls finish() or stop() ends it as stopped. AppleScripts are answered at once with the
 * outcome the test set.
 */
#include "support/FakeScriptRunner.h"

ScriptRunner::RunId FakeScriptRunner::runShell(const ShellRun& run, QObject* context,
                                               std::function<void(const ShellOutcome&)> done) {
    const RunId id = nextId_++;
    shellRuns.append({id, run});
    log << QStringLiteral("shell %1").arg(id);
    open_.append({id, context != nullptr, context, std::move(done)});
    return id;
}

void FakeScriptRunner::stop(RunId id) {
    log << QStringLiteral("stop %1").arg(id);
    // Without stopEndsRun the stop is only logged, and the run stays open for the test to finish.
    if (!stopEndsRun) return;
    ShellOutcome o;
    o.started = true;
    o.stopped = true;
    finish(id, o);
}

ScriptRunner::AppleScriptOutcome FakeScriptRunner::runAppleScript(const QString& source) {
    appleScripts << source;
    log << QStringLiteral("applescript");
    return appleScriptOutcome;
}

bool FakeScriptRunner::finish(RunId id, ShellOutcome outcome) {
    for (qsizetype i = 0; i < open_.size(); ++i) {
        if (open_[i].id != id) continue;
        // Taken out before the callback runs, so isRunning() is already false inside it and it may
        // start further runs.
        Open o = open_.takeAt(i);
        // The run counts as finished even though its context is gone and nobody is told.
        if (o.hasContext && !o.context) return true;
        if (o.done) o.done(outcome);
        return true;
    }
    return false;
}

// A nonzero code is still a normal exit here.
ScriptRunner::ShellOutcome FakeScriptRunner::exited(int code, QByteArray standardOutput, QByteArray standardError) {
    ShellOutcome o;
    o.started = true;
    o.exitedNormally = true;
    o.exitCode = code;
    o.standardOutput = std::move(standardOutput);
    o.standardError = std::move(standardError);
    return o;
}

bool FakeScriptRunner::isRunning(RunId id) const {
    for (const Open& o : open_)
        if (o.id == id) return true;
    return false;
}
