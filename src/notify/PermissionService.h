#pragma once
#include "platform/Permissions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <optional>

class Clock;
class Defaults;
class LanguageMapper;
class QUrl;
class QWindow;

// What the desktop lets the program do, as a published table, with what to change.
// Probes block, so each check runs its probe on a worker and posts the answer back
// to the main thread; the table, the timers and every signal live on the main thread.
// Nothing here ever shows a consent dialog: none exists on this desktop.
class PermissionService : public QObject {
    Q_OBJECT
public:
    enum class PermissionType { microphone, speechRecognition, accessibility, automation, screenRecording };
    Q_ENUM(PermissionType)
    enum class PermissionStatus { notDetermined, checking, authorized, denied, restricted };
    Q_ENUM(PermissionStatus)
    using StatusTable = QHash<PermissionType, PermissionStatus>;

    static const QList<PermissionType>& allCases();
    static QString rawValue(PermissionType type);
    static QString rawValue(PermissionStatus status);
    static QString displayName(PermissionType type);
    // False for automation: nothing on this desktop guards what it stands for.
    static bool isApplicable(PermissionType type);

    static inline const QString accessibilityRequestedKey = QStringLiteral("hasRequestedAccessibilityPermission");
    static inline const QString automationRequestedKey = QStringLiteral("hasRequestedAutomationPermission");
    static inline const QString screenRecordingRequestedKey = QStringLiteral("hasRequestedScreenRecording");

    // An onboarding window whose level the service lowers and restores.
    struct ManagedWindow {
        QPointer<QWindow> window;
        QString className;
    };
    // A null pointer among the first four means the platform's, read at each use.
    struct Dependencies {
        Permissions* permissions = nullptr;
        LanguageMapper* languages = nullptr;
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        // The onboarding windows; unset: the one the window registry knows.
        std::function<QList<ManagedWindow>()> onboardingWindows;
        // Says what to do where no settings tool can be started; unset: a permission
        // modal over the settings window.
        std::function<void(PermissionType, const QString& title, const QString& text)> explain;
        // Opens an http(s) page; unset: the platform's workspace.
        std::function<bool(const QUrl&)> openPage;
    };

    explicit PermissionService(Dependencies dependencies, QObject* parent = nullptr);
    // The platform's settings and clock.
    PermissionService(Permissions& permissions, LanguageMapper& languages, QObject* parent = nullptr);
    // Waits for probes still running: they use this object until they have posted their answer.
    ~PermissionService() override;
    // Created on first use; creation starts the initial check.
    static PermissionService& shared();
    // The locale the on-device recogniser would use for the dictation language.
    static QString dictationLocale(const LanguageMapper& languages);
    // The dictation language's display name and locale as the speech probe sees them.
    QString dictationLanguageName() const;
    QString dictationLocale() const;

    // Main thread. Holds all five types from creation on.
    const StatusTable& status() const { return status_; }
    PermissionStatus statusOf(PermissionType type) const;  // absent: notDetermined
    // Why the last probe found the type unavailable; empty when it was available.
    QString reason(PermissionType type) const { return reasons_.value(type); }
    bool isInitialCheckComplete() const { return isInitialCheckComplete_; }
    // A restart never helps on this desktop, so this stays false.
    bool needsRestartForScreenRecording() const { return needsRestartForScreenRecording_; }

    // Each returns at once; `done` runs on the main thread, never inside the call,
    // once an answer for the type is in the table. A newer check or request of a
    // type supersedes an older one still running: the older one's `done` waits for
    // the newer answer, so whoever awaits never reads a stale entry. A request's `done`
    // gets the result of its own probe once that is in, whatever started meanwhile; the
    // table keeps the newest answer.
    void checkStatus(PermissionType type, std::function<void()> done = {});  // publishes a change only
    void checkAllStatuses(std::function<void()> done = {});                 // publishes all five, then the report
    void requestPermission(PermissionType type, std::function<void(PermissionStatus)> done = {});

    // Starts the type's settings tool, or explains what to do; a full check follows 2 s later.
    void openSystemSettings(PermissionType type);
    // The same, with `explain` saying what to do where no tool starts (instead of a modal).
    void openSystemSettings(PermissionType type, std::function<void(const QString& title, const QString& text)> explain);
    static std::optional<SettingsTool> settingsTool(PermissionType type);
    static QString settingsExplanation(PermissionType type);
    // The settings address of a type, for modals: "wispertail-settings:microphone".
    static QString settingsAddress(PermissionType type);
    static std::optional<PermissionType> typeOfSettingsAddress(const QString& address);
    // A settings address opens the type's settings; an http(s) page opens in the browser;
    // anything else opens nothing. True when something was opened or explained.
    bool openSettingsAddress(const QString& address);

    void resetAllPermissions();
    void resetOnboardingState();

    void lowerOnboardingWindowLevel();
    void restoreOnboardingWindowLevel();
    // The application turned active: restore the onboarding window and check everything.
    void applicationBecameActive();
    // The first check of all five; then the activation refresh is set up.
    void performInitialStatusCheck(std::function<void()> done = {});

    // The workers running the probes (a test waits on them).
    QThreadPool& workers() { return workers_; }

signals:
    // After every write of an entry, also when the value stayed the same.
    void statusChanged(PermissionService::PermissionType type, PermissionService::PermissionStatus status);
    void initialCheckCompleted();

private:
    enum class ProbeKind { check, accessibilityRequest };
    using OwnAnswer = std::function<void(const PermissionProbe&, bool latest)>;
    // Runs the type's probe on a worker; `answer` runs on the main thread unless a newer
    // probe of the type started meanwhile; `done` runs after the newest answer is in.
    // `own` gets this probe's result whatever started since (`latest`: nothing did),
    // after `answer` and the completions.
    void probe(PermissionType type, ProbeKind kind, std::function<void(const PermissionProbe&)> answer,
               std::function<void()> done, OwnAnswer own = {});
    void deliver(PermissionType type, ProbeKind kind, quint64 generation, quint64 reading,
                 const PermissionProbe& result, const std::function<void(const PermissionProbe&)>& answer,
                 const OwnAnswer& own);
    PermissionStatus decide(PermissionType type, const PermissionProbe& result) const;
    void publish(PermissionType type, PermissionStatus status);
    void checkAll(bool initial, std::function<void()> done);
    void printReport() const;
    void scheduleDelayedRechecks(PermissionType type);
    void setupAutoRefresh();
    QList<ManagedWindow> onboardingWindows() const;
    bool requested(const QString& key) const;
    Permissions& permissions() const;
    const LanguageMapper* languages() const;
    Defaults* defaults() const;
    Clock* clock() const;
    void record(const QString& key);

    Dependencies d_;
    StatusTable status_;
    QHash<PermissionType, QString> reasons_;
    bool isInitialCheckComplete_ = false;
    bool needsRestartForScreenRecording_ = false;
    bool autoRefresh_ = false;
    QHash<PermissionType, quint64> generations_;                   // the latest probe of each type
    std::atomic<quint64> readings_{0};                             // orders the probes' looks, on any worker
    QHash<PermissionType, quint64> tableReadings_;                 // the look each entry of the table comes from
    QHash<PermissionType, QList<std::function<void()>>> waiting_;  // completions of unanswered probes
    QString speechLocale_;                                         // of the latest speech probe
    QThreadPool workers_;
};
