/*
 * Checks that the update manager starts its updater only for a feed given as non-empty text, and
 * that a check without one raises an alert instead. Each test hands an updater and, where alerts
 * matter, a recording presenter to a fresh manager, then reads back the calls and alerts
 * collected. The feed is set before the manager is built, because the start is already expected
 * right after construction. Reports made on other threads are followed to the manager's
 * availability flag.
 */
#include "FakeAlertPresenter.h"
#include "account/UpdateManager.h"
#include "platform/linux/NoFeedUpdater.h"
#include "support/EventDrain.h"
#include "support/FakeUpdater.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <thread>

class TestUpdateManager : public QObject {
    Q_OBJECT
private slots:
    void feedDecidesWhetherTheFrameworkRuns_data() {
        QTest::addColumn<QVariant>("feed");
        QTest::addColumn<bool>("available");
        QTest::newRow("no feed") << QVariant() << false;
        QTest::newRow("an empty feed counts as none") << QVariant(QString()) << false;
        QTest::newRow("a number counts as none") << QVariant(42) << false;
        QTest::newRow("a feed address starts the framework") << QVariant(QStringLiteral("https://u.example/feed.xml")) << true;
    }
    void feedDecidesWhetherTheFrameworkRuns() {
        QFETCH(QVariant, feed);
        QFETCH(bool, available);
        LogCapture logs;
        FakeUpdater updater;
        updater.feed = feed;
        FakeAlertPresenter alerts;
        UpdateManager manager(&updater, &alerts);
        QCOMPARE(manager.isSparkleAvailable(), available);
        QCOMPARE(updater.log.contains("start"), available);
        manager.checkForUpdates();
        manager.checkForUpdates();
        // Alerts may come through the event queue, so it is drained before counting. With a feed,
        // this also lets a stray alert turn up before the list is required to be empty.
        QVERIFY(testing_support::drainPostedEvents());
        if (available) {
            QCOMPARE(updater.log, (QStringList{"start", "check", "check"}));
            QVERIFY(alerts.shown.isEmpty());
            QVERIFY(logs.contains(QStringLiteral("✅ UpdateManager: SUFeedURL found: https://u.example/feed.xml")));
        } else {
            QVERIFY(updater.log.isEmpty());
            QCOMPARE(alerts.shown.size(), 2);  // every check without a feed explains itself
            QCOMPARE(alerts.shown[0].title, QStringLiteral("Updates Not Available"));
            QCOMPARE(alerts.shown[0].text, QStringLiteral("Automatic updates are only available in distribution builds.\n\n"
                                                          "Updates come from elsewhere."));
            QCOMPARE(alerts.shown[0].buttons, QStringList{"OK"});
            QVERIFY(!manager.isUpdateAvailable());
        }
    }

    void reportsFromAnyThreadReachTheMainThread() {
        FakeUpdater updater;
        updater.feed = QStringLiteral("https://u.example/feed.xml");
        UpdateManager manager(&updater, nullptr);
        QSignalSpy spy(&manager, &UpdateManager::isUpdateAvailableChanged);
        // Joining first ends the reporting thread's use of the updater. The retrying check below
        // then runs the event loop, so a queued report can be delivered.
        std::thread([&updater] { updater.reportFound(QStringLiteral("2.0")); }).join();
        QTRY_VERIFY(manager.isUpdateAvailable());
        std::thread([&updater] { updater.reportNotFound(); }).join();
        QTRY_VERIFY(!manager.isUpdateAvailable());
        // One signal per change, false to true and back again.
        QCOMPARE(spy.count(), 2);
    }

    void linuxHasNoFeedAndPointsToThePackages() {
        NoFeedUpdater noFeed;
        QVERIFY(!noFeed.feedSetting().isValid());
        QVERIFY(noFeed.unavailableExplanation().contains(QStringLiteral("distribution's packages")));
        FakeAlertPresenter alerts;
        UpdateManager manager(&noFeed, &alerts);
        QVERIFY(!manager.isSparkleAvailable());
        manager.checkForUpdates();
        // Retries because the alert need not appear inside the call.
        QTRY_COMPARE(alerts.shown.size(), 1);
        QVERIFY(alerts.shown[0].text.contains(QStringLiteral("package manager")));
    }
};

WT_TEST(TestUpdateManager)
#include "TestUpdateManager.moc"
