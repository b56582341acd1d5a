#pragma once
#include "account/ActionPreference.h"
#include "actions/ActionResponse.h"
#include "actions/ActionTemplates.h"
#include "actions/CustomAction.h"
#include "notify/PermissionService.h"
#include "platform/ScriptRunner.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class Clock;
class Defaults;
class HttpSession;
class NotificationCenter;
class Workspace;

// One entry of the category list the actions page shows.
struct ActionCategoryInfo {
    QString key;
    QString displayName;
    QString icon;
    friend bool operator==(const ActionCategoryInfo&, const ActionCategoryInfo&) = default;
};

// The owner of voice actions: the service's catalogue (cached on the device), the
// global switch and one switch per catalogue action, the user's own actions, the
// push of the switched-on actions to the service, the permission helpers, detection
// of the action a result asks for, its execution and the editor's test run.
// Main thread; scripts run through the platform's ScriptRunner and never block it.
class ActionService : public QObject {
    Q_OBJECT
public:
    struct ActionDetectionResult {
        enum class Kind { executed, disabled, none };
        Kind kind = Kind::none;
        Action action;  // the matched action; empty for none

        static ActionDetectionResult none() { return {}; }
        static ActionDetectionResult executed(Action a) { return {Kind::executed, std::move(a)}; }
        static ActionDetectionResult disabled(Action a) { return {Kind::disabled, std::move(a)}; }
        friend bool operator==(const ActionDetectionResult&, const ActionDetectionResult&) = default;
    };
    // A permission as the actions see it.
    enum class PermissionStatus { granted, denied, notDetermined };
    struct TestResult {
        bool success = false;
        QString message;
        friend bool operator==(const TestResult&, const TestResult&) = default;
    };
    using ParameterMap = ActionTemplates::ParameterMap;
    // The push's answer: its result, or the failure's description.
    using SyncCompletion = std::function<void(bool result, std::optional<QString> error)>;

    // Null members and empty functions mean the process-wide ones.
    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        HttpSession* session = nullptr;
        ScriptRunner* scripts = nullptr;
        Workspace* workspace = nullptr;
        NotificationCenter* notifications = nullptr;
        std::function<void(QList<ActionPreference>, SyncCompletion)> syncActions = {};
        std::function<std::optional<PermissionService::PermissionStatus>(PermissionService::PermissionType)>
            permissionStatus = {};
        // Asks for a permission; `done` runs once the answer is in the status table.
        std::function<void(PermissionService::PermissionType, std::function<void()> done)> requestSystemPermission = {};
        std::function<void(const QString&)> showActionNotification = {};  // "Action Complete"
        std::function<void(const QString&)> showActionFailure = {};       // "Action Failed"
        // The dictation's success sound for an action that did what it was asked, its
        // error sound for one refused or failed; unset: the shared feedback sounds.
        std::function<void(bool succeeded)> playOutcomeSound = {};
        std::function<bool()> showDebugOptions = {};
    };

    static inline const QString kGlobalActionKey = QStringLiteral("globalActionEnabled");
    static inline const QString kActionStatesKey = QStringLiteral("actionEnabledStates");
    static inline const QString kActionsCacheKey = QStringLiteral("cachedActions");
    static inline const QString kCustomActionsKey = QStringLiteral("customActions");
    // Where the cache came from: a cache is used only if it came from the catalogue address.
    static inline const QString kActionsCacheOriginKey = QStringLiteral("cachedActionsOrigin");
    // Stored custom actions that were not a list at all, kept before the first save.
    static inline const QString kUnreadableCustomActionsKey = QStringLiteral("customActionsUnreadable");
    static inline const QString kGlobalActionStateChanged = QStringLiteral("GlobalActionStateChanged");
    static constexpr int kTestTimeoutMs = 30'000;

    explicit ActionService(QObject* parent = nullptr);
    explicit ActionService(Dependencies dependencies, QObject* parent = nullptr);
    ~ActionService() override;
    static ActionService& shared();

    // Published state.
    const QMap<QString, QList<Action>>& actions() const { return actions_; }
    const QMap<QString, CategoryInfo>& categories() const { return categories_; }
    const QMap<QString, PermissionInfo>& permissions() const { return permissions_; }
    bool isGlobalActionEnabled() const { return isGlobalActionEnabled_; }
    const QMap<QString, bool>& actionEnabledStates() const { return actionEnabledStates_; }
    bool isLoading() const { return loadingCount_ > 0; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const QList<CustomAction>& customActions() const { return customActions_; }

    // Catalogue and switches.
    // GET /api/actions; `done` runs when it has ended, also on failure, unless `context` is gone.
    void fetchActions(QObject* context = nullptr, std::function<void()> done = {});
    void toggleGlobalAction(bool enabled);
    void toggleAction(const QString& id, bool enabled);
    // The stored switch of a catalogue action, else the catalogue's `enabled`.
    bool isActionEnabled(const QString& id) const;
    QList<ActionCategoryInfo> availableCategories() const;
    void loadSettings();
    void saveSettings();

    // The user's own actions.
    void addCustomAction(const QString& title, const QString& trigger, const QString& script,
                         const QString& executionType);
    void updateCustomAction(const QString& id, const QString& title, const QString& trigger, const QString& script,
                            const QString& executionType);
    void deleteCustomAction(const QString& id);
    void toggleCustomAction(const QString& id, bool enabled);

    // Permissions named by the catalogue's keys.
    std::optional<PermissionInfo> getPermissionInfo(const QString& key) const;
    bool checkPermission(const QString& key) const;
    void requestPermission(const QString& key, QObject* context, std::function<void(bool granted)> done);
    PermissionStatus getPermissionStatus(const QString& key) const;
    static PermissionStatus permissionStatusFrom(std::optional<PermissionService::PermissionStatus> status);

    // Detection and execution.
    ActionDetectionResult detectAndExecuteAction(const QString& from);
    std::optional<ActionDetectionResult> executeStructuredCommand(const QString& text);
    void executeAction(const Action& action, const ParameterMap& parameters);
    // Whether an address may be handed to the desktop: http and https with a host, mailto.
    static bool isOpenableAddress(const QUrl& url);

    // The editor's test run: the real run's shell, substitution and runner, with the
    // output captured. Ends after kTestTimeoutMs or at stopTestAction. `done` runs on
    // the main thread, never inside this call. Returns the run to stop (0: nothing to stop).
    ScriptRunner::RunId testAction(const QString& script, const QString& executionType,
                                   const ParameterMap& testValues, QObject* context,
                                   std::function<void(const TestResult&)> done);
    void stopTestAction(ScriptRunner::RunId id);

signals:
    void catalogueChanged();
    void switchesChanged();
    void loadingChanged();
    void customActionsChanged();
    // A run of executeAction has ended (main thread): whether it did what it was asked.
    void actionFinished(const QString& actionId, bool succeeded);

private:
    Defaults& defaults() const;
    Clock* clock() const;
    HttpSession& session() const;
    ScriptRunner* scripts() const;
    Workspace* workspace() const;
    bool debugOptions() const;
    QUrl catalogueUrl() const;

    bool processActionResponse(const ActionResponse& response);
    void cacheActions(const ActionResponse& response, const QUrl& origin);
    void loadCachedActions();
    void finishFetch(std::optional<QString> error);
    bool getDefaultActionState(const QString& id) const;
    void loadCustomActions();
    void saveCustomActions();
    void scheduleSync();
    void syncActionPreferencesToServer();
    QList<ActionPreference> buildPreferences(int* total) const;
    bool isSwitchedOff(const Action& action, bool custom) const;
    ActionDetectionResult runMatched(const Action& action, bool custom, const ParameterMap& parameters);

    void executeShellAction(const ActionTemplates::FilledScript& script, std::function<void(bool)> done);
    bool executeAppleScript(const QString& source);
    bool executeNSWorkspaceAction(const QString& script);
    bool openUrlInBrowser(const QString& address);
    // The outcome's sound and notice; `failureText` replaces the usual failure message.
    void reportActionOutcome(const Action& action, bool succeeded, const std::optional<QString>& successText,
                             const QString& failureText = {});
    void deliverTestResult(QObject* context, bool hasContext, std::function<void(const TestResult&)> done,
                           TestResult result);

    Dependencies d_;
    QMap<QString, QList<Action>> actions_;
    QMap<QString, CategoryInfo> categories_;
    QMap<QString, PermissionInfo> permissions_;
    bool isGlobalActionEnabled_ = true;
    QMap<QString, bool> actionEnabledStates_;
    int loadingCount_ = 0;
    std::optional<QString> errorMessage_;
    QList<CustomAction> customActions_;
    QJsonArray unreadableCustomActions_;           // written back with every save
    std::optional<QByteArray> damagedCustomActions_;  // set aside before the first save
    bool syncInFlight_ = false;
    bool syncPending_ = false;
    QSet<ScriptRunner::RunId> activeTests_;
    QSet<ScriptRunner::RunId> timedOutTests_;
    QSet<ScriptRunner::RunId> stoppedTests_;
    QMap<ScriptRunner::RunId, quint64> testTimers_;
};
