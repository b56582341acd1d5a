/*
 * Checks the debug settings through several modules at once: whether the sidebar offers the Debug
 * row, and how the performance report gets from the pane through a message box to the system
 * clipboard. The second test presses the visible buttons and has a separate xclip process read the
 * text back, so it needs a display with a clipboard and xclip installed.
 */
#include "app/AppConfiguration.h"
#include "app/MessageBoxAlertPresenter.h"
#include "diagnostics/DebugSettingsView.h"
#include "diagnostics/PerformanceMonitor.h"
#include "diagnostics/PingService.h"
#include "diagnostics/TimingRecordStore.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/SystemClock.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsView.h"
#include "support/StandInPane.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

class TestDebugPaneIntegration : public QObject {
    Q_OBJECT
private slots:
    // The gate follows the stored address: with it the sidebar ends with Debug,
    // without it there is no Debug row.
    void theGateAddressShowsDebugLast() {
        TestEnvironment env;
        SettingsView::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        // The gate is passed as a function rather than a value. The test depends on this, because
        // the same view has to change its answer as the defaults change.
        d.showDebugOptions = [] { return AppConfiguration::Features::Debug::showDebugOptions(); };
        d.buildPane = [](const QString& name, const SettingsPaneContext&) { return testing_support::standInPane(name); };
        SettingsView view(QStringLiteral("General"), d);
        const auto names = [&view] {
            QStringList n;
            // Kept in a local because the loop below runs over a list inside it; a temporary would
            // be gone before the loop starts.
            const QList<SettingsView::SidebarSection> sections = view.sidebarSections();
            for (const auto& item : sections.first().items) n << item.name;
            return n;
        };
        QVERIFY(!names().contains("Debug"));
        env.defaults->set(AppConfiguration::kDebugAddressKey, "dev@example.org");
        // The case differs from the stored address on purpose: the comparison has to ignore it.
        env.defaults->set("context_email", "DEV@example.org");
        QCOMPARE(names().last(), QString("Debug"));
        env.defaults->set("context_email", "someone@example.org");
        QVERIFY(!names().contains("Debug"));
    }

    // The report through the real alert and clipboard: another client reads the nine lines.
    void theCopiedReportReachesOtherClients() {
        TestEnvironment env;
        SystemClock clock;
        HttpSession session{HttpSession::systemConfiguration()};
        TimingRecordStore store{env.clock};
        PingService ping{*env.defaults, env.clock, session};
        // The monitor gets the system clock, as nothing in this test moves the manual one forward.
        PerformanceMonitor monitor{clock};
        MessageBoxAlertPresenter alerts;
        QtPasteboard pasteboard;
        // The dependencies are plain pointers, so the objects behind them are declared before the
        // pane and outlive it.
        DebugSettingsView::Dependencies d;
        d.timing = &store;
        d.ping = &ping;
        d.performance = &monitor;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.alerts = &alerts;
        d.pasteboard = &pasteboard;
        DebugSettingsView pane(d);
        pane.resize(560, pane.sizeHint().height());
        pane.show();

        QPushButton* generate = nullptr;
        // Buttons are found by their caption; if it changes, the pointer stays null and the check
        // after the loop fails.
        for (QPushButton* b : pane.findChildren<QPushButton*>())
            if (b->text() == "Generate Performance Report") generate = b;
        QVERIFY(generate);
        generate->click();
        QMessageBox* box = nullptr;
        // The click only starts the report. The condition is evaluated again and again while
        // events run, and it sets box on the way.
        QTRY_VERIFY_WITH_TIMEOUT((box = pane.findChild<QMessageBox*>()) && box->isVisible(), 10000);
        QPushButton* copy = nullptr;
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text() == "Copy to Clipboard") copy = b;
        QVERIFY(copy);
        copy->click();
        QTRY_VERIFY(!pane.isShowingPerformanceReport());

        QProcess xclip;
        xclip.start("xclip", {"-o", "-selection", "clipboard"});
        QVERIFY(xclip.waitForStarted());
        // A blocking waitForFinished() would keep this process from answering as the owner of the
        // clipboard, and xclip would wait for text that cannot come.
        QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 10000);  // our loop serves the request
        QCOMPARE(xclip.exitCode(), 0);
        const QString read = QString::fromUtf8(xclip.readAllStandardOutput());
        QCOMPARE(read, pane.performanceReportText());
        const QStringList lines = read.split('\n');
        // Nine pieces with text in the last one mean eight line breaks and none at the end.
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines.first(), QString("📊 Performance Report"));
        QVERIFY(lines.last().startsWith("• Threads: "));
        // The label "• Threads: " is 11 characters long, so the number starts at index 11.
        QVERIFY(lines.last().mid(11).toInt() >= 1);
    }
};

WT_TEST(TestDebugPaneIntegration)
#include "TestDebugPaneIntegration.moc"
