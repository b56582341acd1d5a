/*
 * Drives the onboarding window from outside and checks which instance shared() hands out, when
 * raiseOpenWindow() acts, which ways of closing count as completion, and how the window looks.
 * Tests take the shared instance or put a wizard on the stack over a TestEnvironment's defaults,
 * act through buttons or direct calls, then read back visibility, stored defaults and callbacks.
 * WindowStateManager::shared() is common to the tests, so cleanup() clears its registration after
 * each one. Closed shared windows go through deferred deletes, which must be flushed by hand
 * because a test function does not return to the event loop midway.
 */
#include "app/WindowStateManager.h"
#include "onboarding/OnboardingWindow.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

class TestOnboardingWindow : public QObject {
    Q_OBJECT

    static QPushButton* button(OnboardingWindow& w, const char* name) {
        // The lookup goes by object name and gives null when no push button has it; callers use
        // the result at once, so names here and in the window must change together.
        return w.window()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    static QLabel* resumeLabel(OnboardingWindow& w) {
        return w.window()->findChild<QLabel*>(QStringLiteral("resumeStep"));
    }
    // The null receiver means every object of this thread with a pending deleteLater(), not just
    // wizards.
    static void dropDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    void cleanup() {
        // Unregistering comes before the flush, so the manager holds no registration for a window
        // that is about to be deleted.
        WindowStateManager::shared().unregisterOnboardingWindow();
        dropDeferredDeletes();
    }

    void sharedIsTheVisibleWindowElseANewOne() {
        TestEnvironment env;
        OnboardingWindow& first = OnboardingWindow::shared();
        // A QPointer turns null when its object dies, so the deletion can be seen without touching
        // freed memory.
        QPointer<OnboardingWindow> firstPointer(&first);
        first.show();
        QCOMPARE(&OnboardingWindow::shared(), &first);

        first.close();
        OnboardingWindow& second = OnboardingWindow::shared();
        // The first window's delete has not been flushed yet, so a different address means a new
        // instance and not reused memory.
        QVERIFY(&second != &first);
        QVERIFY(second.resumeStep().isEmpty());
        // The closed one goes, once the caller's turn is over.
        dropDeferredDeletes();
        QVERIFY(firstPointer.isNull());
        second.show();
        QCOMPARE(&OnboardingWindow::shared(), &second);
        second.close();
    }

    // The sign-in window's dismissal raises only a wizard still open, never a new one.
    void raiseOpenWindowNeverOpensOne_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("raised");
        QTest::newRow("open") << "open" << true;
        QTest::newRow("finished") << "finish" << false;
        QTest::newRow("closed") << "close" << false;
        QTest::newRow("never made") << "none" << false;
    }
    void raiseOpenWindowNeverOpensOne() {
        QFETCH(QString, before);
        QFETCH(bool, raised);
        TestEnvironment env;
        // Closed wizards waiting for deletion would still count as top-level widgets, so they go
        // before anything is counted.
        dropDeferredDeletes();
        QPointer<OnboardingWindow> wizard;
        if (before != "none") {
            wizard = &OnboardingWindow::shared();
            wizard->show();
            if (before == "finish") wizard->finish();
            if (before == "close") wizard->close();
        }
        // Counted after the wizard was opened or closed; nothing is flushed between the two
        // counts, so equal numbers mean no window was made.
        const int windows = int(QApplication::topLevelWidgets().size());
        QCOMPARE(OnboardingWindow::raiseOpenWindow(), raised);
        QCOMPARE(int(QApplication::topLevelWidgets().size()), windows);
        // The expected result doubles as the expected visibility: a finished or closed wizard that
        // still exists must stay hidden.
        if (wizard) QCOMPARE(wizard->isVisible(), raised);
        if (wizard) wizard->close();
    }

    // Only finishing completes onboarding; every other close leaves it for the next start.
    void onlyFinishingCompletes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("completes");
        QTest::newRow("the Finish Setup button") << "finishButton" << true;
        QTest::newRow("finish()") << "finish" << true;
        QTest::newRow("the Close button") << "closeButton" << false;
        QTest::newRow("the title bar's close button") << "titleBar" << false;
        QTest::newRow("close()") << "close" << false;
    }
    void onlyFinishingCompletes() {
        QFETCH(QString, how);
        QFETCH(bool, completes);
        TestEnvironment env;
        OnboardingWindow wizard(*env.defaults);
        QStringList seen;  // what onCompleted found when it ran
        // Two strings are added per call, so a second call would leave four entries and fail the
        // comparison below.
        wizard.onCompleted = [&] {
            seen << (env.defaults->boolOr("onboardingCompleted", false) ? "marked" : "unmarked")
                 << (wizard.isVisible() ? "open" : "closed");
        };
        wizard.show();

        if (how == "finishButton") button(wizard, "finishButton")->click();
        if (how == "finish") wizard.finish();
        if (how == "closeButton") button(wizard, "closeButton")->click();
        // Closing the QWindow takes the route of a close request from the platform. The handle
        // exists because show() has created the native window.
        if (how == "titleBar") wizard.window()->windowHandle()->close();
        if (how == "close") wizard.close();

        QVERIFY(!wizard.isVisible());
        // The optional tells a key that was not written from one written as false; a plain close
        // must leave it absent.
        QCOMPARE(env.defaults->boolValue("onboardingCompleted"), completes ? std::optional(true) : std::nullopt);
        QCOMPARE(seen, completes ? (QStringList{"marked", "closed"}) : QStringList{});
    }

    void closingUnregistersItsOwnWindowOnly() {
        TestEnvironment env;
        OnboardingWindow wizard(*env.defaults);
        wizard.show();
        WindowStateManager::shared().registerOnboardingWindow(wizard.window());
        wizard.close();
        QCOMPARE(WindowStateManager::shared().onboardingWindow(), nullptr);

        // Another wizard registered in the meantime stays registered.
        OnboardingWindow other(*env.defaults);
        other.show();
        WindowStateManager::shared().registerOnboardingWindow(other.window());
        // The first wizard opens and closes again while the other one is registered, so its close
        // has to compare the registered window with its own before clearing.
        wizard.show();
        wizard.close();
        QCOMPARE(WindowStateManager::shared().onboardingWindow(), other.window());
        other.close();
    }

    void showFloatsAndReports() {
        TestEnvironment env;
        OnboardingWindow wizard(*env.defaults);
        int shown = 0;
        wizard.onShown = [&](QObject*) { ++shown; };
        wizard.show();
        QCOMPARE(shown, 1);
        QVERIFY(wizard.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(wizard.window()->windowTitle(), QStringLiteral("Welcome to Wispertail"));
        wizard.close();
    }

    void resumeStepIsShown_data() {
        QTest::addColumn<bool>("beforeShow");
        QTest::newRow("set before the window exists") << true;
        QTest::newRow("set while it is open") << false;
    }
    void resumeStepIsShown() {
        QFETCH(bool, beforeShow);
        TestEnvironment env;
        LogCapture log;
        OnboardingWindow wizard(*env.defaults);
        // Set this early, the step has to be remembered until the label can show it; in the other
        // row it must reach a label that is already there.
        if (beforeShow) wizard.setResumeStep("permissions");
        wizard.show();
        if (!beforeShow) {
            QVERIFY(!resumeLabel(wizard)->isVisible());
            wizard.setResumeStep("permissions");
        }
        QCOMPARE(wizard.resumeStep(), QStringLiteral("permissions"));
        QVERIFY(resumeLabel(wizard)->isVisible());
        QCOMPARE(resumeLabel(wizard)->text(), QStringLiteral("Resuming at: permissions"));
        QVERIFY(log.contains(QStringLiteral("🔄 OnboardingWindow: Will resume at step 'permissions'")));
        wizard.close();
    }

    void looksFinishedAtItsRealSize() {
        TestEnvironment env;
        OnboardingWindow wizard(*env.defaults);
        wizard.setResumeStep("permissions");
        wizard.show();
        QWidget* window = wizard.window();
        QCOMPARE(window->size(), QSize(OnboardingWindow::kWidth, OnboardingWindow::kHeight));
        const QImage shot = screen_shot::save(window, QStringLiteral("onboarding"), QStringLiteral("OnboardingWindow"));
        // The picture is in device pixels: at a ratio of 2 it is twice as wide and high as the
        // widget.
        QCOMPARE(shot.size(), window->size() * window->devicePixelRatio());
        const QStringList problems = screen_shot::problems(
            window, {"Welcome to Wispertail",
                     "This setup guide walks you through signing in, granting the permissions dictation needs and "
                     "trying your first dictation.",
                     "Resuming at: permissions", "Finish Setup", "Close"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QVERIFY2(screen_shot::styleProblems(window).isEmpty(), qPrintable(screen_shot::styleProblems(window).join("; ")));
        // The two buttons sit on one line at the bottom right.
        QCOMPARE(button(wizard, "closeButton")->y(), button(wizard, "finishButton")->y());
        // The right edge must lie within 60 pixels of the window's width: in a window 500 wide,
        // beyond 440.
        QVERIFY(button(wizard, "finishButton")->geometry().right() > window->width() - 60);
        wizard.close();
    }
};

WT_TEST(TestOnboardingWindow)
#include "TestOnboardingWindow.moc"
