/*
 * Gives tray tests a StatusBarManager whose outgoing requests end in counters, lists and stored
 * callbacks that a test can read. The constructor fills the dependency struct with pointers to the
 * rig's members and with lambdas that capture the rig, lets the test change it, and makes the
 * manager last. A test then calls setup(), drives the manager through signIn(), show() or the
 * menu's actions, and looks at what was recorded. State changes pass through the arbiter on the
 * virtual clock and arrive as posted events, so signIn() and show() drain the main loop before
 * they return.
 */
#pragma once
// A status item on its own collaborators: fakes of the desktop, a temporary
// settings store and virtual time; not yet set up.
#include "account/APITokenService.h"
#include "account/UserAccountService.h"
#include "app/NotificationCenter.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ToneService.h"
#include "history/TranscriptionHistoryManager.h"
#include "notify/NotificationService.h"
#include "notify/PermissionService.h"
#include "recording/HotKeyManager.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/MenuBarVisualizer.h"
#include "statusbar/StatusBarManager.h"
#include "statusbar/StatusBarMenuDelegate.h"
#include "statusbar/StatusBarStateManager.h"
#include "support/EventDrain.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/FakePasteboard.h"
#include "support/FakePermissions.h"
#include "support/TestEnvironment.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkMonitor.h"

#include <QAction>
#include <QJsonDocument>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

// What the application delegate was asked; kept outside the delegate so a test
// can delete the delegate and still read it.
struct DelegateCalls {
    // A count and not a flag, so that a test can tell one request to quit from a repeated one.
    int quits = 0;
    QList<double> handsFree;
};

// Writes into the DelegateCalls it is given by reference, so that struct must outlive the
// delegate. StatusItemRig declares `calls` above `delegate` for this.
class FakeMenuDelegate : public QObject, public StatusBarMenuDelegate {
public:
    explicit FakeMenuDelegate(DelegateCalls& calls) : calls_(calls) {}
    void startHandsFreeMode(double duration) override { calls_.handsFree << duration; }
    // Leaves no trace: a test cannot learn from this delegate whether help was asked for.
    void showHelpAndSupport() override {}
    void quitApplication() override { ++calls_.quits; }
    KeyboardMonitor* keyboardMonitor() const override { return monitor; }
    KeyboardMonitor* monitor = nullptr;

private:
    DelegateCalls& calls_;
};

// Queued calls until idle, then deferred deletes, which the loop at this level holds back.
inline void drainMainLoop() {
    // A handled event can ask for a deletion and a deletion can post new events, so the two steps
    // take turns for three rounds. What the third round's deletions post is left for the next
    // call.
    for (int i = 0; i < 3; ++i) {
        // qFail() records the failure at this header's place but leaves neither the loop nor the
        // calling test.
        if (!testing_support::drainPostedEvents()) QTest::qFail("posted work never settled", __FILE__, __LINE__);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The manager's callbacks hold `this` and its dependencies point at members, so a rig has to stay
// at one address. The unique_ptr members rule out copying, and the declared destructor rules out
// an implicit move.
struct StatusItemRig {
    // `languages` replaces the catalogue the menu lists (stored as its cache before the service starts).
    // `adjust` changes the collaborators before the item is made.
    explicit StatusItemRig(const std::optional<QList<Language>>& catalogue = std::nullopt,
                           const std::function<void(StatusBarManager::Dependencies&)>& adjust = {}) {
        // No value writes no cache at all, while an empty list does write one: the two are
        // different cases.
        if (catalogue)
            env.defaults->set(LanguageService::kCacheKey,
                              QJsonDocument(LanguageCatalog::toJson(*catalogue)).toJson(QJsonDocument::Compact));
        LanguageService::Dependencies l;
        l.defaults = env.defaults.get();
        l.clock = &env.clock;
        l.notifications = &notifications;
        // Making the service must not ask a server for a list, which could take the place of the
        // one stored above.
        l.fetchOnCreation = false;
        languages = std::make_unique<LanguageService>(l);
        env.clock.advance(10);  // past the arbiter's first rate interval

        StatusBarManager::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.stateManager = &arbiter;
        d.network = &monitor;
        d.tokens = &tokens;
        d.accounts = &accounts;
        d.notifications = &notifications;
        d.highlights = &highlights;
        d.hotKeys = &hotKeys;
        d.languages = languages.get();
        d.tones = &tones;
        // Answers before the call returns. With `pushFailure` unset the manager hears (true,
        // nullopt); with it set to "offline" it hears (false, "offline").
        d.pushSettings = [this](std::function<void(bool, std::optional<QString>)> done) {
            ++pushes;
            done(!pushFailure, pushFailure);
        };
        d.history = &history;
        d.pasteboard = &pasteboard;
        d.toasts = &toasts;
        d.permissions = &permissions;
        // Read at each call, so a test can change `devices` after the manager is made.
        d.inputDevices = [this] { return devices; };
        d.applyMicrophone = [this] { ++microphoneApplied; };
        // Also answers within the call; `selectedText` left unset stands for no selection.
        d.captureSelectedText = [this](QObject*, std::function<void(std::optional<QString>)> done) {
            ++captures;
            done(selectedText);
        };
        // Unlike the capture above, this keeps `done` and answers nothing: the refresh stays under
        // way until the test calls pendingRefresh(). A second request overwrites the first
        // callback, which the rig can then no longer answer.
        d.refreshStats = [this](QObject*, std::function<void(bool)> done) {
            ++statsRefreshes;
            pendingRefresh = std::move(done);
        };
        d.touchLocalStats = [this] { ++localStatsTouched; };
        d.showSettings = [this](const QString& tab) { settingsOpened << tab; };
        d.showSignIn = [this] { ++signInShown; };
        d.showTraining = [this](const QString& step) { trainingSteps << step; };
        d.checkForUpdates = [this] { ++updateChecks; };
        d.openUrl = [this](const QUrl& url) { opened << url; };
        d.postUserNotification = [this](const QString& title, const QString& body) { notices << title + " | " + body; };
        d.applicationIdentifier = [this] { return applicationId; };
        // Asked anew each time, so a test can let the tray appear or vanish between two questions.
        d.trayAvailable = [this] { return tray.value_or(QSystemTrayIcon::isSystemTrayAvailable()); };
        d.postNoTrayNotice = [this](const QString& title, const QString& body) {
            noTrayNotices << title + " | " + body;
        };
        // Runs after all the fields above are filled, so a test may replace any of them. A
        // replaced callback no longer feeds the rig: with a new `refreshStats`, for instance,
        // `statsRefreshes` stays at 0.
        if (adjust) adjust(d);
        manager = std::make_unique<StatusBarManager>(std::move(d));
    }
    // The body runs before any member is destroyed, so work still queued finds the manager and its
    // collaborators alive and does not spill over into the next test.
    ~StatusItemRig() { drainMainLoop(); }

    // Apart from the constructor, so a test can set fields such as `tray` in between. The manager
    // gets a plain pointer; the rig keeps the delegate.
    void setup() { manager->setup(delegate.get()); }
    void signIn(const QString& token = QStringLiteral("tok-123")) {
        tokens.saveValidatedToken(Secret(token));
        manager->refreshMenu();
        drainMainLoop();
    }

    // Top-level entries by object name ("-" for a separator).
    QStringList entries() const { return entries(manager->currentMenu()); }
    // Keeps the menu's order, so a test can compare the whole list. An entry without an object
    // name shows as an empty string and is not dropped.
    static QStringList entries(const QMenu* menu) {
        QStringList names;
        for (QAction* a : menu->actions()) names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return names;
    }
    // Null when no top-level entry bears the name; submenus are not searched.
    QAction* entry(const QString& name) const {
        for (QAction* a : manager->currentMenu()->actions())
            if (a->objectName() == name) return a;
        return nullptr;
    }
    // Null both for a missing entry and for one without a submenu. items(), titles() and ticked()
    // use their argument unchecked, so test the result before passing it on.
    QMenu* submenu(const QString& name) const {
        QAction* a = entry(name);
        return a ? a->menu() : nullptr;
    }
    // The entries of a submenu that carry a title (separators left out).
    static QList<QAction*> items(const QMenu* menu) {
        QList<QAction*> found;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) found << a;
        return found;
    }
    static QStringList titles(const QMenu* menu) {
        QStringList found;
        for (QAction* a : items(menu)) found << a->text();
        return found;
    }
    static QStringList ticked(const QMenu* menu) {
        QStringList found;
        for (QAction* a : items(menu))
            if (a->isChecked()) found << a->text();
        return found;
    }

    // Through the arbiter, as the rest of the program asks; the button update runs on the loop.
    void show(const StatusBarState& state, StatePriority priority = StatePriority::critical,
              const QString& requester = QStringLiteral("Test")) {
        // Steps past the arbiter's rate interval, as the constructor does, so that one show()
        // right after another is not held back.
        env.clock.advance(10);
        arbiter.requestState(BasicStateRequest{state, priority, requester, std::nullopt});
        drainMainLoop();
    }
    // The renderer's image; the resting forms as the renderer makes them for a panel.
    QImage iconFor(const StatusBarState& state, bool offline = false) {
        // A visualizer of its own on the same settings and clock: asking for an expected image
        // leaves the manager untouched.
        MenuBarVisualizer visualizer(env.defaults.get(), &env.clock);
        const QSize size(StatusBarManager::kIconSize, StatusBarManager::kIconSize);
        return visualizer.panelIcon(state, offline, size);
    }
    void addTranscript(const QString& text) {
        // Shared by all rigs in the process: uids do not repeat, but the first one in a test need
        // not be "item-1".
        static int n = 0;
        const QString uid = QStringLiteral("item-%1").arg(++n);
        // The update finds its item by uid, so the item is first added as pending and then
        // completed with its text.
        history.addPendingItem(uid, TranscriptionMode::transcription, QString(), 1.0);
        HistoryUpdate update;
        update.text = text;
        history.updateItemStatus(uid, HistoryItemStatus::completed, update);
    }

    // Members are made from top to bottom and several take references to earlier ones: `monitor`
    // needs `systemSession` and `notifications`, `permissions` needs `probes` and `mapper`. Keep
    // each below what it uses.
    TestEnvironment env;
    LogCapture logs;
    NotificationCenter notifications;
    HttpSession systemSession{HttpSession::systemConfiguration()};
    NetworkMonitor monitor{*env.defaults, env.clock, systemSession, nullptr, notifications};
    APITokenService tokens{&env.secrets};
    UserAccountService accounts{UserAccountService::Dependencies{}};
    StatusBarStateManager arbiter{env.clock};
    MenuBarHighlightManager highlights{env.clock, *env.defaults};
    FakeGlobalHotKeys globalKeys;
    HotKeyManager hotKeys{&globalKeys};
    // Null until the constructor's body, since a catalogue has to be in the settings before the
    // service is made.
    std::unique_ptr<LanguageService> languages;
    ToneService tones{env.defaults.get(), &systemSession, &notifications};  // the built-in groups
    TranscriptionHistoryManager history{*env.defaults, env.clock, notifications};
    FakePasteboard pasteboard;
    NotificationService toasts{env.defaults.get()};
    FakePermissions probes;
    LanguageMapper mapper{*env.defaults};
    PermissionService permissions{probes, mapper};

    int pushes = 0;                       // of all preferences
    std::optional<QString> pushFailure;   // set: pushes fail with it
    std::vector<AudioDeviceManager::AudioDevice> devices;
    std::optional<QString> selectedText;
    QString applicationId = QStringLiteral("com.wispertail.app");
    int microphoneApplied = 0;
    int captures = 0;
    int statsRefreshes = 0;
    // Empty until the manager asks for a refresh; calling it before that throws
    // std::bad_function_call.
    std::function<void(bool)> pendingRefresh;
    int localStatsTouched = 0;
    QStringList settingsOpened;
    int signInShown = 0;
    QStringList trainingSteps;
    int updateChecks = 0;
    QList<QUrl> opened;
    QStringList notices;
    std::optional<bool> tray;  // none: whatever the desktop says
    QStringList noTrayNotices;
    DelegateCalls calls;
    // A test may reset this to play a delegate that goes away while the manager lives on.
    std::unique_ptr<FakeMenuDelegate> delegate = std::make_unique<FakeMenuDelegate>(calls);
    std::unique_ptr<StatusBarManager> manager;  // last: goes first
};
