/*
 * Answers desktop queries from values the test has set, with one mutex guarding both the answers
 * and the records. For windows, classes and entries, a setter given a value stores the answer and
 * one given nullopt removes it, and a lookup without an entry returns nullopt. Queries other than
 * applicationOfEntry() add their log line first, so a question without an answer is logged as
 * well.
 */
#include "support/FakeWorkspace.h"

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ << QStringLiteral("frontmostApplication");
    return front_;
}

std::optional<QString> FakeWorkspace::focusedWindowIdentifier(const RunningApplication& app) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ << QStringLiteral("focusedWindowIdentifier %1").arg(app.processIdentifier);
    // The process id alone is the key, so applications with the same pid get the same answer
    // whatever their other fields hold.
    if (auto it = windows_.constFind(app.processIdentifier); it != windows_.constEnd()) return *it;
    return std::nullopt;
}

void FakeWorkspace::setFrontmostApplication(std::optional<RunningApplication> app) {
    std::lock_guard<std::mutex> lock(mutex_);
    front_ = std::move(app);
}

void FakeWorkspace::setFocusedWindowIdentifier(qint64 pid, std::optional<QString> identifier) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (identifier) windows_.insert(pid, *identifier);
    else windows_.remove(pid);
}

QStringList FakeWorkspace::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// Clears the log alone: openedUrls() still returns addresses from before the call.
void FakeWorkspace::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

std::optional<QString> FakeWorkspace::windowClass(quint32 window) {
    std::lock_guard lock(mutex_);
    log_ << QStringLiteral("windowClass %1").arg(window);
    const auto found = classes_.constFind(window);
    if (found == classes_.constEnd()) return std::nullopt;
    return *found;
}

void FakeWorkspace::setWindowClass(quint32 window, std::optional<QString> windowClass) {
    std::lock_guard lock(mutex_);
    if (windowClass)
        classes_.insert(window, *windowClass);
    else
        classes_.remove(window);
}

bool FakeWorkspace::openURL(const QUrl& url) {
    std::lock_guard lock(mutex_);
    // Fully encoded, so a space in a path is logged as %20.
    log_ << QStringLiteral("openURL ") + url.toString(QUrl::FullyEncoded);
    // Recorded whatever openSucceeds_ says, so a test of a failing open can still check the
    // address.
    opened_ << url;
    return openSucceeds_;
}

void FakeWorkspace::setOpenSucceeds(bool succeeds) {
    std::lock_guard lock(mutex_);
    openSucceeds_ = succeeds;
}

QList<QUrl> FakeWorkspace::openedUrls() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

QList<ListedApplication> FakeWorkspace::runningApplications() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ << QStringLiteral("runningApplications");
    // The caller gets its own list by value, so a later setRunningApplications() does not change
    // it.
    return running_;
}

QList<ListedApplication> FakeWorkspace::installedApplications() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ << QStringLiteral("installedApplications");
    return installed_;
}

// Leaves no log line, so tests counting log entries do not see this lookup.
std::optional<ListedApplication> FakeWorkspace::applicationOfEntry(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = entries_.constFind(path); it != entries_.constEnd()) return *it;
    return std::nullopt;
}

void FakeWorkspace::setRunningApplications(QList<ListedApplication> apps) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = std::move(apps);
}

void FakeWorkspace::setInstalledApplications(QList<ListedApplication> apps) {
    std::lock_guard<std::mutex> lock(mutex_);
    installed_ = std::move(apps);
}

void FakeWorkspace::setEntryApplication(const QString& path, std::optional<ListedApplication> app) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (app) entries_.insert(path, *app);
    else entries_.remove(path);
}
