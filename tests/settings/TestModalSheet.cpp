/*
 * Drives the settings window's modal sheet from both ends: requests go in through the modal
 * manager, and dismissals come from the keyboard, the sheet's own button or its window frame. Each
 * test builds a fresh window with its own rig, then compares the manager's queue with what the
 * sheet and its router show. Posted events are drained between a request and the look at the
 * sheet, because the sheet is expected to have followed only by then. The window is closed or
 * unregistered after a test, so the next one starts without it.
 */
#include "notify/CentralizedModalRouter.h"
#include "notify/ModalStateManager.h"
#include "settings/SettingsModalSheet.h"
#include "settings/SettingsRig.h"
#include "support/EventDrain.h"
#include "support/ModalRequests.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QLabel>
#include <QTest>
#include <QWindow>

namespace {
using modal_requests::currentId;
using modal_requests::request;

// Counts the times a widget is hidden.
class HideCounter : public QObject {
public:
    // The counter must be alive while hides are counted: Qt drops an event filter when the filter
    // object is destroyed.
    explicit HideCounter(QWidget* widget) { widget->installEventFilter(this); }
    int hides = 0;

protected:
    // Returning false lets the event go on to the widget, so counting does not change how the
    // sheet behaves.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++hides;
        return false;
    }
};
}  // namespace

// The sheet over the settings window.
class TestModalSheet : public QObject {
    Q_OBJECT

    struct Open {
        // Declared before the controller, which is built from the rig's dependencies and is
        // destroyed before them.
        SettingsRig rig;
        SettingsWindowController settings{rig.windowDependencies()};
        Open() { settings.showWithTab(QStringLiteral("General")); }
        SettingsModalSheet* sheet() const { return settings.settingsView()->modalSheet(); }
    };

private slots:
    // Qt Test runs this after each test function, including one that a failed check ended early.
    void cleanup() { WindowStateManager::shared().unregisterSettingsWindow(); }

    // A fixed sheet without maximise or minimise, titled as the modal it shows; "Wispertail" between modals.
    void sheetIsTitledAsItsModal() {
        Open o;
        SettingsModalSheet* sheet = o.sheet();
        const Qt::WindowFlags flags = sheet->windowFlags();
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint) && !flags.testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Wispertail"));
        o.rig.modals.requestModal(request(QStringLiteral("shortcuts-help-1a2b3c4d")));
        QVERIFY(testing_support::drainPostedEvents());
        auto* shownTitle = sheet->router()->content()->findChild<QLabel*>(QStringLiteral("modalTitle"));
        QVERIFY(shownTitle);
        // The first comparison ties the title to the label on screen, the second pins the wording,
        // so both cannot be wrong in the same way.
        QCOMPARE(sheet->windowTitle(), shownTitle->text());
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Help"));
        o.rig.modals.dismissCurrentModal();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Wispertail"));
    }

    // Shown for the first request, swapped in place for the next, hidden when none is left.
    void sheetFollowsTheQueue() {
        Open o;
        SettingsModalSheet* sheet = o.sheet();
        // The sheet exists before any request and is merely hidden.
        QVERIFY(sheet && !sheet->isVisible());
        // Capturing starts before the request, so the count below includes the first appearance.
        LogCapture log;
        o.rig.modals.requestModal(request(QStringLiteral("shortcuts-help-1a2b3c4d")));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget()->window(), o.settings.window());
        QCOMPARE(sheet->router()->shownModalId(), QStringLiteral("shortcuts-help-1a2b3c4d"));
        QVERIFY(sheet->router()->content());
        QCOMPARE(log.lines().count(QStringLiteral("🎭 📋 SETTINGS MODAL: Sheet appeared - isModalPresented: true")), 1);
        QVERIFY(log.contains(QStringLiteral("   Current: shortcuts-help-1a2b3c4d (help)")));

        const QImage shot = screen_shot::save(sheet, QStringLiteral("settings"), QStringLiteral("ModalSheet"));
        // The picture is in device pixels: at a ratio of 2, a sheet of 400 by 300 gives 800 by
        // 600.
        QCOMPARE(shot.size(), sheet->size() * sheet->devicePixelRatio());
        const QStringList problems = screen_shot::problems(sheet, {"Help", "Help content for: shortcuts-help-1a2b3c4d", "Got It"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));

        // A second request while one is shown has to wait in the queue, leaving the shown modal
        // alone.
        o.rig.modals.requestModal(request(QStringLiteral("keyboard-help-9f8e7d6c")));
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(sheet->router()->shownModalId(), QStringLiteral("shortcuts-help-1a2b3c4d"));

        // A sheet hidden and shown again would still end up visible, so only counting the hides
        // proves the swap happened in place.
        HideCounter hidden(sheet);
        activateAndWait(sheet);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(currentId(o.rig.modals), QStringLiteral("keyboard-help-9f8e7d6c"));
        QVERIFY(sheet->isVisible());
        QCOMPARE(hidden.hides, 0);
        QCOMPARE(sheet->router()->shownModalId(), QStringLiteral("keyboard-help-9f8e7d6c"));
        QVERIFY(!log.contains(QStringLiteral("🎭 📋 SETTINGS MODAL: Sheet disappeared")));

        auto* dismiss = sheet->findChild<QAbstractButton*>(QStringLiteral("dismissButton"));
        QVERIFY(dismiss);
        dismiss->click();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!o.rig.modals.isModalPresented());
        QVERIFY(!sheet->isVisible());
        // Exactly one disappearance for two modals: the swap logged none, the last dismissal logs
        // one.
        QCOMPARE(log.lines().count(QStringLiteral("🎭 📋 SETTINGS MODAL: Sheet disappeared")), 1);
        o.settings.close();
    }

    // The sheet's close button goes through the manager too.
    void closeButtonDismisses() {
        Open o;
        o.rig.modals.requestModal(request(QStringLiteral("contacts-list-00aa11bb"), ModalPriority::normal,
                                          ModalType::settings));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(o.sheet()->isVisible());
        // Closing the native window takes the path of the title bar's close button, not that of a
        // button inside the sheet.
        o.sheet()->windowHandle()->close();
        // Checked before the drain: the manager has to know of the dismissal at once, while the
        // sheet may hide later.
        QVERIFY(!o.rig.modals.isModalPresented());
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!o.sheet()->isVisible());
        // The next request opens it again.
        o.rig.modals.requestModal(request(QStringLiteral("dictionary-help-22cc33dd")));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(o.sheet()->isVisible());
        o.settings.close();
    }

    // A closed window takes its modals with it; a request made while it is closed waits for it.
    void theWindowDecidesWhenTheSheetShows() {
        Open o;
        o.rig.modals.requestModal(request(QStringLiteral("a")));
        // Two requests leave one shown and one queued, so closing the window has to clear both.
        o.rig.modals.requestModal(request(QStringLiteral("b")));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(o.sheet()->isVisible());
        o.settings.close();
        QVERIFY(!o.rig.modals.isModalPresented());
        QVERIFY(o.rig.modals.modalQueue().isEmpty());
        // No drain since the close: the sheet has to be hidden by the time close() returns.
        QVERIFY(!o.sheet()->isVisible());

        o.rig.modals.requestModal(request(QStringLiteral("c")));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!o.sheet()->isVisible());
        // Opened on another tab than before, since the waiting modal belongs to the window and not
        // to a pane.
        o.settings.showWithTab(QStringLiteral("History"));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(o.sheet()->isVisible());
        QCOMPARE(o.sheet()->router()->shownModalId(), QStringLiteral("c"));
        o.settings.close();
    }

private:
    // A failed check in here returns from this helper alone; the calling test carries on with the
    // failure recorded.
    static void activateAndWait(QWidget* window) {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
};

WT_TEST(TestModalSheet)
#include "TestModalSheet.moc"
