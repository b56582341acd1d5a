/*
 * Runs shell scripts as child processes and reports each outcome once through a callback. runShell
 * files a Run under a fresh id and starts the process; the signal handlers look the run up by that
 * id, gather its output and end in finish, which removes the entry before calling back. stop only
 * marks the run and kills its process group, so its result still arrives through finish. The
 * handlers need a running event loop.
 */
#include "platform/linux/ProcessScriptRunner.h"

#include <QProcess>

#include <signal.h>
#include <unistd.h>

namespace {
// Bytes past the limit are dropped, not left in the pipe, so a talkative script does not block:
// with 10 bytes of room, a chunk of 25 adds its first 10.
void appendCapped(QByteArray& to, const QByteArray& bytes) {
    const qsizetype room = ProcessScriptRunner::kMaxCapturedBytes - to.size();
    if (room > 0) to += bytes.left(room);
}
}  // namespace

ProcessScriptRunner::ProcessScriptRunner(QObject* parent) : QObject(parent) {}

ProcessScriptRunner::~ProcessScriptRunner() {
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
        // Disconnected first, or the finish signal raised while waiting would remove entries from
        // runs_ during this loop. Callbacks of runs still going are not called.
        it->process->disconnect(this);
        killGroup(*it);
        it->process->waitForFinished(2000);
        delete it->process;
    }
    runs_.clear();
}

ScriptRunner::RunId ProcessScriptRunner::runShell(const ShellRun& run, QObject* context,
                                                  std::function<void(const ShellOutcome&)> done) {
    const RunId id = nextId_++;
    auto* process = new QProcess(this);
    process->setProgram(kShell);
    // The argument after the script text becomes the shell's $0.
    process->setArguments(QStringList{QStringLiteral("-c"), run.script, kScriptName});
    // Only this run's values: none inherited from whoever started the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        if (name.startsWith(valuePrefix())) environment.remove(name);
    // Variables are numbered from 1 while the list starts at 0, so variable 1 holds values.at(0).
    for (qsizetype n = 1; n <= run.values.size(); ++n) environment.insert(valueVariable(n), run.values.at(n - 1));
    process->setProcessEnvironment(environment);
    // A script that reads its input sees the end of file at once instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(run.captureOutput ? QProcess::SeparateChannels : QProcess::ForwardedChannels);
    // A group of its own: stopping the script also stops what it started.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    Run entry;
    entry.process = process;
    // Kept apart from the pointer so that finish can tell "no context was given" from "the context
    // has since gone".
    entry.hasContext = context != nullptr;
    entry.context = context;
    entry.done = std::move(done);
    entry.capture = run.captureOutput;
    entry.outcome.started = true;
    // Filed before start, because a failure to start may be reported inside that call and its
    // handler looks the run up.
    runs_.insert(id, std::move(entry));

    if (run.captureOutput) {
        connect(process, &QProcess::readyReadStandardOutput, this, [this, id] {
            if (auto it = runs_.find(id); it != runs_.end())
                appendCapped(it->outcome.standardOutput, it->process->readAllStandardOutput());
        });
        connect(process, &QProcess::readyReadStandardError, this, [this, id] {
            if (auto it = runs_.find(id); it != runs_.end())
                appendCapped(it->outcome.standardError, it->process->readAllStandardError());
        });
    }
    connect(process, &QProcess::finished, this, [this, id](int exitCode, QProcess::ExitStatus status) {
        if (auto it = runs_.find(id); it != runs_.end()) {
            it->outcome.exitedNormally = status == QProcess::NormalExit;
            // After a crash or a kill the code means nothing, so -1 stands in for it.
            it->outcome.exitCode = it->outcome.exitedNormally ? exitCode : -1;
        }
        finish(id);
    });
    connect(process, &QProcess::errorOccurred, this, [this, id](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished, which completes the run.
        if (error != QProcess::FailedToStart) return;
        auto it = runs_.find(id);
        if (it == runs_.end()) return;
        it->outcome.started = false;
        it->outcome.startError = it->process->errorString();
        // Failing to start can be reported inside start(); the caller hears of it later.
        QMetaObject::invokeMethod(this, [this, id] { finish(id); }, Qt::QueuedConnection);
    });
    process->start();
    return id;
}

void ProcessScriptRunner::stop(RunId id) {
    auto it = runs_.find(id);
    if (it == runs_.end() || !it->outcome.started) return;
    it->outcome.stopped = true;
    killGroup(*it);
}

void ProcessScriptRunner::killGroup(const Run& run) {
    const qint64 pid = run.process->processId();
    // A negative pid addresses the whole group. The check matters because a pid of 0 would signal
    // this program's own group.
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    // Reaches the shell itself should its group not exist yet.
    run.process->kill();
}

void ProcessScriptRunner::finish(RunId id) {
    auto it = runs_.find(id);
    if (it == runs_.end()) return;
    Run run = std::move(*it);
    // Removed before the callback, which may start or stop other runs, and so that a second finish
    // for this id does nothing.
    runs_.erase(it);
    if (run.capture && run.outcome.started) {
        // Collects what arrived after the last ready signal.
        appendCapped(run.outcome.standardOutput, run.process->readAllStandardOutput());
        appendCapped(run.outcome.standardError, run.process->readAllStandardError());
    }
    run.process->disconnect(this);
    // finish can be running inside one of the process's own signals, so deletion waits for the
    // event loop.
    run.process->deleteLater();
    if (run.hasContext && !run.context) return;
    if (run.done) run.done(run.outcome);
}

ScriptRunner::AppleScriptOutcome ProcessScriptRunner::runAppleScript(const QString&) {
    AppleScriptOutcome outcome;
    // Nothing is run: the outcome counts as compiled and carries the fixed message as its error.
    outcome.compiled = true;
    outcome.errorMessage = kNoAppleScript;
    return outcome;
}
