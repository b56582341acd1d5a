#pragma once
#include "platform/Workspace.h"

#include <QHash>
#include <QStringList>
#include <mutex>

// Scripted front application. The test sets what the desktop shows; every
// question the program asks is logged.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<QString> focusedWindowIdentifier(const RunningApplication& app) override;
    std::optional<QString> windowClass(quint32 window) override;
    bool openURL(const QUrl& url) override;  // logs "openURL <address>"
    QList<ListedApplication> runningApplications() override;
    QList<ListedApplication> installedApplications() override;  // any thread
    std::optional<ListedApplication> applicationOfEntry(const QString& path) override;

    void setRunningApplications(QList<ListedApplication> apps);
    void setInstalledApplications(QList<ListedApplication> apps);
    void setEntryApplication(const QString& path, std::optional<ListedApplication> app);

    void setFrontmostApplication(std::optional<RunningApplication> app);
    // The answer of focusedWindowIdentifier for an application of this pid; none by default.
    void setFocusedWindowIdentifier(qint64 pid, std::optional<QString> identifier);
    // The WM_CLASS class of a window; none by default.
    void setWindowClass(quint32 window, std::optional<QString> windowClass);

    // What openURL answers; true by default.
    void setOpenSucceeds(bool succeeds);
    QList<QUrl> openedUrls() const;  // every address handed to openURL, in order
    QStringList log() const;  // "frontmostApplication", "focusedWindowIdentifier 4242"
    void clearLog();

private:
    mutable std::mutex mutex_;
    std::optional<RunningApplication> front_;
    QHash<qint64, QString> windows_;
    QHash<quint32, QString> classes_;
    QStringList log_;
    QList<QUrl> opened_;
    bool openSucceeds_ = true;
    QList<ListedApplication> running_;
    QList<ListedApplication> installed_;
    QHash<QString, ListedApplication> entries_;
};
