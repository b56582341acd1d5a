#pragma once
// The test desktop's PulseAudio stopped by its own pid (SIGSTOP) for the life of the
// object and resumed (SIGCONT) on every path out: a hung server that keeps its socket
// open and answers nothing. Integration tests only (inside run-in-desktop.sh).
#include <QFile>
#include <QString>
#include <QTest>
#include <csignal>
#include <optional>
#include <sys/types.h>

class SoundServerPause {
public:
    // The server writes its pid beside its socket in the run's private runtime folder.
    static std::optional<pid_t> serverPid() {
        QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        bool ok = false;
        const long pid = QString::fromLatin1(file.readAll()).trimmed().toLong(&ok);
        if (!ok || pid <= 1) return std::nullopt;
        return static_cast<pid_t>(pid);
    }

    SoundServerPause() : pid_(serverPid()) {
        if (!pid_ || ::kill(*pid_, SIGSTOP) != 0) return;
        stopped_ = true;
        // Stopped once the kernel says so ('T' in /proc/<pid>/stat), not after a guessed wait.
        settled_ = QTest::qWaitFor([this] { return state() == 'T'; }, 5000);
    }
    ~SoundServerPause() { resume(); }
    SoundServerPause(const SoundServerPause&) = delete;
    SoundServerPause& operator=(const SoundServerPause&) = delete;

    bool isStopped() const { return stopped_ && settled_; }
    void resume() {
        if (stopped_) ::kill(*pid_, SIGCONT);
        stopped_ = false;
    }

private:
    char state() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(*pid_));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');  // the command name may hold spaces
        return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : char(0);
    }

    std::optional<pid_t> pid_;
    bool stopped_ = false;
    bool settled_ = false;
};
