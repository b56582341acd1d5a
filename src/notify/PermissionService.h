#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <functional>

class LanguageMapper;
class Permissions;

// What the desktop lets the program do, as a published table. A check marks the
// entry `checking`, runs the blocking probe on a worker and posts the answer back
// to the main thread. Nothing here ever shows a dialog.
class PermissionService : public QObject {
    Q_OBJECT
public:
    enum class PermissionType { microphone, speechRecognition, accessibility, automation, screenRecording };
    Q_ENUM(PermissionType)
    enum class PermissionStatus { notDetermined, checking, authorized, denied, restricted };
    Q_ENUM(PermissionStatus)
    using StatusTable = QHash<PermissionType, PermissionStatus>;

    // The speech probe asks for the dictation language's locale from `languages`.
    PermissionService(Permissions& permissions, LanguageMapper& languages, QObject* parent = nullptr);
    ~PermissionService() override;
    static PermissionService& shared();
    // The locale the on-device recogniser would use for the dictation language.
    static QString dictationLocale(const LanguageMapper& languages);

    // Main thread. An entry is absent until its first check.
    const StatusTable& status() const { return status_; }
    PermissionStatus statusOf(PermissionType type) const;  // absent: notDetermined

    // Returns at once; `statusChanged` follows for `checking` and again for the answer.
    // A newer check of the same type supersedes an older one still running.
    // `done` runs on the main thread, never inside this call, once an answer for
    // the type is in the table: a superseded check's `done` waits for the newer
    // check's answer, so whoever awaits a check never reads `checking`.
    void checkStatus(PermissionType type, std::function<void()> done = {});

    // The workers running the probes (a test waits on them).
    QThreadPool& workers() { return workers_; }

signals:
    void statusChanged(PermissionService::PermissionType type, PermissionService::PermissionStatus status);

private:
    void apply(PermissionType type, quint64 generation, bool granted);

    Permissions& permissions_;
    LanguageMapper& languages_;
    StatusTable status_;
    QHash<PermissionType, quint64> generations_;  // the latest check of each type
    QHash<PermissionType, QList<std::function<void()>>> waiting_;  // completions of unanswered checks
    QThreadPool workers_;
};
