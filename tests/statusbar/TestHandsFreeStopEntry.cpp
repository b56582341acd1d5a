// The status menu's hands-free entries against the real keyboard monitor and recorder.
#include "recording/KeyboardRig.h"

#include "catalogs/LanguageService.h"
#include "statusbar/StatusBarManager.h"
#include "statusbar/StatusBarMenuDelegate.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QAction>
#include <QMenu>
#include <QTest>

namespace {
// The application delegate's part: hands-free through the keyboard monitor.
class MonitorDelegate : public QObject, public StatusBarMenuDelegate {
public:
    explicit MonitorDelegate(KeyboardMonitor& monitor) : monitor_(monitor) {}
    void startHandsFreeMode(double duration) override { monitor_.startHandsFreeMode(duration); }
    void showHelpAndSupport() override {}
    void quitApplication() override {}
    KeyboardMonitor* keyboardMonitor() const override { return &monitor_; }

private:
    KeyboardMonitor& monitor_;
};

struct Rig : KeyboardRig {
    Rig() : KeyboardRig([](Defaults& d) { d.set(QStringLiteral("hands_free_enabled"), true); }) {
        LanguageService::Dependencies l;
        l.defaults = env.defaults.get();
        l.clock = &env.clock;
        l.fetchOnCreation = false;
        catalogue = std::make_unique<LanguageService>(l);
        StatusBarManager::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.stateManager = status.get();
        d.tokens = &tokens;
        d.accounts = &accounts;
        d.notifications = &notifications;
        d.languages = catalogue.get();
        d.history = history.get();
        d.touchLocalStats = [] {};
        manager = std::make_unique<StatusBarManager>(std::move(d));
        manager->setup(&delegate);
        drain();
    }
    ~Rig() {
        drain();
        manager.reset();
    }
    void drain() {
        settle();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(testing_support::drainPostedEvents());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QAction* entry(const QString& name) const {
        for (QAction* a : manager->currentMenu()->actions())
            if (a->objectName() == name) return a;
        return nullptr;
    }

    UserAccountService accounts{UserAccountService::Dependencies{}};
    std::unique_ptr<LanguageService> catalogue;
    MonitorDelegate delegate{*keyboard};
    std::unique_ptr<StatusBarManager> manager;
};
}  // namespace

class TestHandsFreeStopEntry : public QObject {
    Q_OBJECT
private slots:
    // Acceptance: the stop entry, chosen after the monitor already ended hands-free, starts nothing.
    void stopEntryAfterTheEndStartsNothing() {
        Rig rig;
        QAction* oneMinute = nullptr;
        for (QAction* a : rig.entry("hands_free_sub_menu_item")->menu()->actions())
            if (a->objectName() == "hands_free_1_min") oneMinute = a;
        QVERIFY(oneMinute);
        oneMinute->trigger();
        rig.drain();
        QVERIFY(rig.keyboard->isHandsFreeActive());
        QCOMPARE(rig.coldStarts(), 1);
        QPointer<QAction> stop = rig.entry("hands_free_stop_menu_item");
        QVERIFY(stop);

        // The minute runs out: the monitor ends hands-free on its own.
        rig.run(61'500, 250);
        QVERIFY(!rig.keyboard->isHandsFreeActive());
        rig.drain();
        // The stop entry of a menu still open at that moment.
        rig.manager->toggleHandsFreeMode();
        rig.run(2'000, 250);
        QVERIFY(!rig.keyboard->isHandsFreeActive());
        QCOMPARE(rig.coldStarts(), 1);
        QVERIFY(!rig.manager->isHandsFreeActive());
        QVERIFY(rig.entry("hands_free_sub_menu_item"));
        QVERIFY(!rig.entry("hands_free_stop_menu_item"));
    }

    void stopEntryStopsARunningRecording() {
        Rig rig;
        rig.manager->startHandsFreeWithDuration(600.0);
        rig.run(1'000, 250);
        QVERIFY(rig.keyboard->isHandsFreeActive());
        QVERIFY(rig.manager->isHandsFreeActive());
        rig.entry("hands_free_stop_menu_item")->trigger();
        rig.run(1'000, 250);
        QVERIFY(!rig.keyboard->isHandsFreeActive());
        QVERIFY(!rig.manager->isHandsFreeActive());
        QVERIFY(rig.entry("hands_free_sub_menu_item"));
        QCOMPARE(rig.coldStarts(), 1);
    }

    // Chosen while the trigger is held: hands-free waits for that dictation to end. The
    // stop entry within that wait stops it before it begins.
    void stopEntryStopsAPendingStart() {
        Rig rig;
        rig.press(keys::function);
        rig.run(400);
        QVERIFY(rig.recorder->isRecording());
        QAction* fiveMinutes = nullptr;
        for (QAction* a : rig.entry("hands_free_sub_menu_item")->menu()->actions())
            if (a->objectName() == "hands_free_5_min") fiveMinutes = a;
        QVERIFY(fiveMinutes);
        fiveMinutes->trigger();
        QVERIFY(rig.manager->isHandsFreeActive());  // the stop entry shows at once
        QVERIFY(rig.keyboard->isHandsFreeStartPending());
        // Its action, at once (the entry of the menu still open).
        rig.manager->toggleHandsFreeMode();
        QVERIFY(!rig.keyboard->isHandsFreeStartPending());
        rig.run(KeyboardMonitor::kRestartDelayMs + 2'000, 250);
        QVERIFY(!rig.keyboard->isHandsFreeActive());
        QVERIFY(!rig.recorder->isRecording());
        QCOMPARE(rig.coldStarts(), 1);  // the held one only
        QVERIFY(!rig.manager->isHandsFreeActive());
        QVERIFY(rig.entry("hands_free_sub_menu_item"));
        QVERIFY(!rig.entry("hands_free_stop_menu_item"));
        rig.release(keys::function);
        rig.drain();
        QVERIFY(!rig.recorder->isRecording());
    }

    // A duration the monitor refuses (transcription hands-free switched off) leaves no stop entry.
    void refusedStartLeavesTheDurations() {
        Rig rig;
        rig.env.defaults->set("hands_free_transcription", false);
        rig.manager->startHandsFreeWithDuration(300.0);
        rig.run(1'000, 250);
        QVERIFY(!rig.keyboard->isHandsFreeActive());
        QCOMPARE(rig.coldStarts(), 0);
        QVERIFY(!rig.manager->isHandsFreeActive());
        QVERIFY(rig.entry("hands_free_sub_menu_item"));
    }
};

WT_TEST(TestHandsFreeStopEntry)
#include "TestHandsFreeStopEntry.moc"
