/*
 * Exercises the debug pane of the settings: what it shows of timing records and pings, when it
 * redraws, and what its buttons do. PaneRig holds the services and records the calls the pane
 * makes; a test fills the store and the ping log, shows a pane built on them, then looks up
 * widgets by object name or text. Store changes reach the pane through posted events, so tests
 * drain those before they look, and advance the rig's clock where the pane waits. Screenshots are
 * saved on the way, and the text checks report problems as a list that must be empty.
 */
#include "LocalService.h"
#include "model/ToggleSwitch.h"
#include "settings/LastingPaneServices.h"
#include "settings/PaneFit.h"
#include "account/FakeAlertPresenter.h"
#include "app/AppConfiguration.h"
#include "app/LocalizationService.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "app/MessageBoxAlertPresenter.h"
#include "diagnostics/DebugSettingsView.h"
#include "diagnostics/PerformanceMonitor.h"
#include "diagnostics/PingService.h"
#include "diagnostics/TimingRecordStore.h"
#include "model/DesignTokens.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsView.h"
#include "support/GermanInterface.h"
#include "support/SharedControls.h"
#include "support/StandInPane.h"
#include "support/EventDrain.h"
#include "support/FakePasteboard.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/ServiceEndpoints.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {
// Creates the missing folders first. True only if the whole of the data was accepted by the file.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

struct PaneRig {
    PaneRig() {
        // A small copy of the layout under /proc, so that the performance report has fixed input:
        // 126464 kB of resident memory is 123.5 MB, an uptime of 3661.9 s is a little over one
        // hour and one minute, and two task folders make two threads. In the stat lines the 10 and
        // 5 of task 7 are its user and system ticks; task 8 has none.
        const QString proc = env.dir.filePath("proc/self");
        (void)writeFile(proc + "/status", "VmRSS:\t126464 kB\n");
        (void)writeFile(proc + "/task/7/stat", "7 (wispertail) S 1 7 7 0 -1 0 0 0 0 0 10 5 0 0 20 0 1 0 1 1 1\n");
        (void)writeFile(proc + "/task/8/stat", "8 (worker) S 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 1 1 1\n");
        (void)writeFile(env.dir.filePath("proc/uptime"), "3661.9 10.0\n");
        // Created here rather than in the member list because it reads paths inside env.dir that
        // the lines above fill.
        performance = std::make_unique<PerformanceMonitor>(env.clock, proc, env.dir.filePath("proc/uptime"));
    }

    // The callbacks write into calls in the order the pane makes them. They capture this rig, so a
    // pane must not outlive it; the tests declare the rig first for that reason.
    DebugSettingsView::Dependencies dependencies() {
        DebugSettingsView::Dependencies d;
        d.timing = &store;
        d.ping = &ping;
        d.performance = performance.get();
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.alerts = &alerts;
        d.pasteboard = &pasteboard;
        d.showPopover = [this] { calls << "popover"; };
        d.showSpeechBubble = [this](const QString& message) { calls << "bubble: " + message; };
        d.resetOnboardingState = [this] { calls << "reset onboarding state"; };
        d.showOnboarding = [this] { calls << "show onboarding"; };
        d.ensureNetworkMonitor = [this] {
            calls << "network monitor";
            // Stores the default only when the key is absent. Writing it each time would turn a
            // switch the user has set to off back on when the next pane is built.
            if (!env.defaults->contains(NetworkMonitor::kSmartCachingKey))
                env.defaults->set(NetworkMonitor::kSmartCachingKey, true);
        };
        d.hasAppDelegate = [] { return true; };
        // No overlay window exists in these tests, so the waveform tools have to cope with a null
        // pointer.
        d.classicOverlay = []() -> HorizontalWaveformWindow* { return nullptr; };
        return d;
    }

    // Running, against the stand-in; the first ping's entry is cleared away.
    void startPinging() {
        service.start();
        // The address has to be stored before start(), because the first ping leaves right away.
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        ping.start();
        QTRY_COMPARE(ping.pingLogs().size(), 1);
        ping.setPingLogs({});
    }

    // Three dictations: one whole, one on a reused connection, one without a reply.
    void fillRecords() {
        // The clock steps add up to the total: 38 + 12 + 640 + 122 = 812 ms. With the start and
        // the end that gives five events, at 0, 38, 50, 690 and 812 ms.
        store.startRecord();
        env.clock.advance(38);
        store.updateCurrentRecord([](TimingRecord& r) { r.conversionMs = 38; });
        store.addEvent("Audio Converted (M4A)");
        env.clock.advance(12);
        store.addEvent("API Call Started");
        store.updateCurrentRecord([](TimingRecord& r) {
            r.dnsMs = 12;
            r.tcpMs = 31;
            r.tlsMs = 64;
        });
        env.clock.advance(640);
        store.setAPITimingMs(640, env.clock.now());
        env.clock.advance(122);
        store.completeRecord(122, 812, env.clock.now());

        // A minute later: 300 + 180 + 40 = 520 ms. The connection is reused, so DNS, TCP and TLS
        // stay unset, and the table shows the reuse sign instead.
        env.clock.advance(60'000);
        store.startRecord();
        env.clock.advance(300);
        store.addEvent("API Call Started");
        store.updateCurrentRecord([](TimingRecord& r) { r.connectionReused = true; });
        env.clock.advance(180);
        store.setAPITimingMs(180, env.clock.now());
        env.clock.advance(40);
        store.completeRecord(40, 520, env.clock.now());

        // No API step at all, so its cells stay empty; the total of 1500 ms lies in the slowest
        // band. Records are kept newest first, so this one ends up at the front and the whole one
        // at the back.
        env.clock.advance(60'000);
        store.startRecord();
        env.clock.advance(1500);
        store.completeRecord(0, 1500, env.clock.now());
    }

    void fillPings() {
        // Failed pings stay out of the average. The ten good ones sum to 1477, which gives 147
        // once the fraction is dropped; the eight good ones among the ten newest sum to 1176,
        // again 147. With the failures included it would be 547.
        const QList<int> times{100, 201, 5000, 87, 99, 100, 299, 300, 45, 63, 150, 120};
        for (int i = 0; i < times.size(); ++i) {
            env.clock.advance(45'000);
            if (times[i] == 5000)
                ping.addLog(5000, false, QStringLiteral("The request timed out."));
            else if (i == 3)
                ping.addLog(times[i], false, QStringLiteral("Could not connect to the server."));
            else
                ping.addLog(times[i], true, std::nullopt);
        }
    }

    // First in the list because the store, the ping service and the performance monitor take its
    // clock or defaults; being first, it is also destroyed last.
    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    TimingRecordStore store{env.clock};
    PingService ping{*env.defaults, env.clock, session};
    std::unique_ptr<PerformanceMonitor> performance;
    FakeAlertPresenter alerts;
    FakePasteboard pasteboard;
    QStringList calls;
};

// Visible means shown on screen together with its parents, so a hidden pane yields an empty list.
// The order is that of the child objects, which need not be the order in the layout.
QList<QWidget*> named(QWidget* root, const QString& name) {
    QList<QWidget*> found;
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (w->isVisible()) found << w;
    return found;
}

QPushButton* button(QWidget* root, const QString& text) {
    // Tests isHidden() rather than isVisible(), so a button is also found in a pane that was never
    // shown. Null when no button carries the text.
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text && !b->isHidden()) return b;
    return nullptr;
}

QLabel* labelWith(QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisible()) return l;
    return nullptr;
}

void showAt(QWidget& widget, int width) {
    widget.resize(width, 100);
    widget.show();
    // The height is read after the widget has been shown at its final width, when its layout has
    // been worked out.
    widget.resize(width, widget.sizeHint().height());
    QApplication::processEvents();
}

QString joined(const QStringList& problems) { return problems.join("; "); }

using testing_support::German;
using testing_support::stringsTable;
using Table = testing_support::StringsTable;

// Empty when every text is a German one of the keys looked up (a "%1" standing for data),
// data or a figure with its unit; else the English or raw ones.
QStringList untranslated(const QStringList& shown, const QSet<QString>& keys, const QSet<QString>& data) {
    // Goes through the texts in three steps: data and bare figures pass, a known English text is
    // reported as such, and what is left has to match one of the German entries.
    const Table de = stringsTable(QStringLiteral("de"));
    QSet<QString> english;
    QList<QRegularExpression> german;
    for (const QString& key : keys) {
        const QString g = de.value(key);
        // A key whose German text is the same word is no sign of a missing translation and is not
        // listed as English.
        if (g != key) english << key;
        if (g.isEmpty()) continue;
        QString pattern = QRegularExpression::escape(g);
        pattern.replace(QRegularExpression(QStringLiteral("\\\\?%1")), QStringLiteral(".+"));
        german << QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"));
    }
    // Accepts texts without letters, optionally ending in "ms" or "ms)": "+38ms", "(812ms)", "<
    // 500ms" and a time of day all pass, while "Avg: 147ms" has letters in front and must come
    // from the table.
    static const QRegularExpression figure(QStringLiteral("^[^\\p{L}]*(ms\\)?)?$"));
    QStringList wrong;
    for (const QString& text : shown) {
        if (data.contains(text) || figure.match(text).hasMatch()) continue;
        // Asked before the German patterns, because one with .+ in it is loose enough to match an
        // English text as well.
        if (english.contains(text)) {
            wrong << QStringLiteral("English: \"%1\"").arg(text);
            continue;
        }
        const bool fromTable = std::any_of(german.cbegin(), german.cend(),
                                           [&](const QRegularExpression& g) { return g.match(text).hasMatch(); });
        if (!fromTable) wrong << QStringLiteral("not from the table: \"%1\"").arg(text);
    }
    return wrong;
}
}  // namespace

// In the tests the pane is declared after its rig, so it is destroyed while the store, the clock
// and the callbacks it uses are still there.
class TestDebugSettingsView : public QObject {
    Q_OBJECT
private slots:
    // Building "General" makes the program's language and catalogue services: on a lasting store.
    void initTestCase() { makeLastingPaneServices(); }
    void theWholePaneShowsRecordsPingsAndTools() {
        // The records must be filled and one of them expanded before the pane is built, as this
        // test wants the first display to show it already.
        PaneRig r;
        r.fillRecords();
        r.startPinging();
        r.fillPings();
        r.store.toggleExpanded(r.store.records().last().id);  // the oldest, whole dictation
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        screen_shot::save(&pane, "debug", "Pane");
        const QStringList platformLook = platformLookControls(&pane);  // the shared switch and drop-down only
        QVERIFY2(platformLook.isEmpty(), qPrintable(platformLook.join(", ")));

        // A reference into the store's list; it stays valid because nothing below changes the
        // records.
        const TimingRecord& whole = r.store.records().last();
        // The figures come from fillRecords and fillPings: 12, 31, 64, 640, 122 and 812 are the
        // whole dictation's row, "+38ms" is the step to its second event and "(812ms)" the time
        // from its start to the last. "-" marks an unset cell in the table and the long dash an
        // event without a step.
        QStringList texts{"Debug Settings", "Debug and performance monitoring tools", "Transcription Timing Log",
                          "All durations in milliseconds (ms)", "Time", "DNS", "TCP", "TLS", "API", "Post",
                          "Total E2E", "12", "31", "64", "640", "122", "812", "♻️", "180", "520", "1500", "-",
                          "Event Timeline", "Key Released", "Audio Converted (M4A)", "API Call Started",
                          "API Response Received", "Text Pasted", "+38ms", "(812ms)", "—", "< 500ms", "500-1000ms",
                          "> 1000ms", "Reused", "Server Ping Log (45s interval)", "Running", "Avg: 147ms",
                          "Response", "Status", "120ms", "The request timed out.", "Could not connect to the server.",
                          "Tray Icon Highlight (First Launch)", "Option 1", "Popover", "Option 2", "Speech Bubble",
                          "Onboarding", "Show Onboarding (Step 1)", "Reset All Onboarding Flags", "Performance Tools",
                          "Generate Performance Report", "Network Optimization",
                          "Enable Smart DNS/Health Caching (1 hr)", "Reuses a health-check result for up to an hour.",
                          "Waveform Debug", "Force Hide Waveform", "Check Waveform State",
                          "Timing data is stored in memory only and clears on app restart"};
        // Both times are worked out here because they are shown in local time and so depend on the
        // machine's time zone.
        texts << whole.timestamp.toLocalTime().toString("HH:mm:ss")
              << whole.events.first().timestamp.toLocalTime().toString("HH:mm:ss.zzz");
        QCOMPARE(joined(screen_shot::problems(&pane, texts)), QString());

        // Only the expanded record shows its timeline; ten of the twelve pings show,
        // a divider between each two.
        QCOMPARE(named(&pane, "recordRow").size(), 3);
        QCOMPARE(named(&pane, "recordDetails").size(), 1);
        // Five lines from one record: starting it, setting the API time and completing it add an
        // event each, and fillRecords added two by name.
        QCOMPARE(named(&pane, "eventLine").size(), 5);
        QCOMPARE(named(&pane, "pingRow").size(), DebugSettingsView::kPingRowsShown);
        QVERIFY(!labelWith(&pane, "201ms"));  // the second-oldest is beyond the ten newest
        // The message must be at least as wide as its text, or it would be cut off in the row.
        QVERIFY(labelWith(&pane, "The request timed out.")->fontMetrics().horizontalAdvance("The request timed out.") <=
                labelWith(&pane, "The request timed out.")->width());
    }

    void emptyLogsShowTheirEmptyStates() {
        PaneRig r;
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        screen_shot::save(&pane, "debug", "Empty");
        QCOMPARE(joined(screen_shot::problems(&pane, {"No transcriptions yet", "Make a transcription to see timing data",
                                                     "No pings yet", "Stopped", "< 500ms", "Reused", "Clear"})),
                 QString());
        QVERIFY(!labelWith(&pane, "Running"));
        // Without entries there is nothing to average and no header to show, so these widgets must
        // be absent and not merely empty.
        QVERIFY(named(&pane, "pingAverage").isEmpty());
        QVERIFY(named(&pane, "recordTable").isEmpty());
        QVERIFY(named(&pane, "pingTable").isEmpty());
    }

    // The settings window on Debug, at its smallest size.
    void theWindowShowsThePane() {
        PaneRig r;
        r.fillRecords();
        r.fillPings();
        SettingsView::Dependencies d;
        d.defaults = r.env.defaults.get();
        d.clock = &r.env.clock;
        d.showDebugOptions = [] { return true; };
        // Only the Debug page is the real one here; the other names get a simple pane, so their
        // services are not needed.
        d.buildPane = [&r](const QString& name, const SettingsPaneContext&) -> QWidget* {
            return name == "Debug" ? new DebugSettingsView(r.dependencies()) : testing_support::standInPane(name);
        };
        // The window's own texts (the sidebar's version line) from the bundle's English table.
        LocalizationService localization(*r.env.defaults, QStringLiteral(":/") + ResourceBundle::kBundleName, QString());
        // The lambda holds a reference, so the service is declared before the view and outlives
        // it.
        d.localize = [&localization](const QString& key) { return localization.localizedString(key); };
        SettingsView view(QStringLiteral("Debug"), d);
        view.resize(800, 600);
        view.show();
        QApplication::processEvents();
        screen_shot::save(&view, "debug", "Window");
        QCOMPARE(paneFitProblems(view), QStringList());
        // With the debug option on, the page is the last entry of the first sidebar section.
        QCOMPARE(view.sidebarSections().first().items.last().name, QString("Debug"));
        QCOMPARE(view.sidebarSections().first().items.last().symbol, QString("hammer"));
        QCOMPARE(joined(screen_shot::problems(&view, {"Debug Settings", "Transcription Timing Log", "Total E2E", "Version"})),
                 QString());
    }

    void rowsExpandOneAtATime() {
        PaneRig r;
        r.fillRecords();
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        // Drains the posted events and then processes the rest, so the pane has reacted to the
        // click before the next check.
        const auto clickRow = [&pane](int index) {
            auto* row = qobject_cast<QAbstractButton*>(named(&pane, "recordRow").at(index));
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 3, row->height() / 2));  // a gap counts
            QVERIFY(testing_support::drainPostedEvents());
            QApplication::processEvents();
        };
        clickRow(0);
        QCOMPARE(r.store.selectedRecordId(), std::optional<QUuid>(r.store.records()[0].id));
        QTRY_COMPARE(named(&pane, "recordDetails").size(), 1);
        // Record 0 is the newest and has two events, its start and its end; record 2 is the whole
        // one with five. The changing count shows that the details were swapped, not just kept
        // open.
        QTRY_COMPARE(named(&pane, "eventLine").size(), r.store.records()[0].events.size());
        clickRow(2);
        QCOMPARE(r.store.selectedRecordId(), std::optional<QUuid>(r.store.records()[2].id));
        QTRY_COMPARE(named(&pane, "recordDetails").size(), 1);
        QTRY_COMPARE(named(&pane, "eventLine").size(), r.store.records()[2].events.size());
        // A second click on the open row closes it and leaves no record selected.
        clickRow(2);
        QVERIFY(!r.store.selectedRecordId());
        QTRY_VERIFY(named(&pane, "recordDetails").isEmpty());

        // The rows follow the store: a new record arrives collapsed at the top.
        clickRow(1);
        r.store.startRecord();
        r.store.completeRecord(1, 2, r.env.clock.now());
        QVERIFY(testing_support::drainPostedEvents());
        QTRY_COMPARE(named(&pane, "recordRow").size(), 4);
        // The selection goes by id and not by position: the open record moves down one place when
        // the new one arrives, and its details stay open.
        QTRY_COMPARE(named(&pane, "recordDetails").size(), 1);
    }

    // A dictation marks four events on the open record before it completes one.
    static void dictate(PaneRig& r) {
        // Leaves five events per record, the fifth from completeRecord. The total of 345 is 20 +
        // 20 + 300 + 5; the clock itself moves on by 340 ms only, as the last step is passed as a
        // number.
        r.store.startRecord();
        for (const char* name : {"Audio Converted (M4A)", "API Call Started"}) {
            r.env.clock.advance(20);
            r.store.addEvent(name);
        }
        r.env.clock.advance(300);
        r.store.setAPITimingMs(300, r.env.clock.now());
        r.store.completeRecord(5, 345, r.env.clock.now());
    }

    // The table's record rows in the order they are laid out.
    static QList<QWidget*> rowsInOrder(QWidget* pane) {
        QList<QWidget*> rows;
        for (QWidget* w : pane->findChildren<QWidget*>("recordRow"))
            if (!w->isHidden()) rows << w;
        // A row inserted at the top is the newest child object and would come last in the child
        // list, so the rows are sorted by their place in the layout they share.
        std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) {
            return a->parentWidget()->layout()->indexOf(a) < b->parentWidget()->layout()->indexOf(b);
        });
        return rows;
    }

    // Hidden (its window closed, another pane chosen), the pane leaves the table alone
    // and shows the store as it is when it comes back.
    void aHiddenPaneCatchesUpWhenShown() {
        PaneRig r;
        r.fillRecords();
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        // The counter goes up with each redraw of the table, so the tests compare it with this
        // starting value and need no knowledge of how many redraws the first display took.
        const int updates = pane.timingTableUpdates();
        pane.hide();
        for (int i = 0; i < 3; ++i) dictate(r);
        r.store.toggleExpanded(r.store.records().first().id);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(pane.timingTableUpdates(), updates);
        // Uses findChildren directly, because named() returns nothing while the pane is hidden.
        // The three old rows are still there, untouched.
        QCOMPARE(pane.findChildren<QWidget*>("recordRow").size(), 3);

        pane.show();
        // show() brings the table up to date by itself, once for the three dictations and the
        // expanded row together. The second check makes sure that no queued change redraws it
        // again.
        QCOMPARE(pane.timingTableUpdates(), updates + 1);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(pane.timingTableUpdates(), updates + 1);
        const QList<QWidget*> rows = rowsInOrder(&pane);
        // Three records from before and three made while hidden.
        QCOMPARE(rows.size(), 6);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i]->accessibleName(),
                     r.store.records()[i].timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
        QCOMPARE(named(&pane, "recordDetails").size(), 1);

        // Cleared while hidden: the empty state, not the old rows.
        pane.hide();
        // Clearing changes the store while the pane is hidden, so it must switch from rows to the
        // empty state on its next show.
        r.store.clearRecords();
        QVERIFY(testing_support::drainPostedEvents());
        pane.show();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(labelWith(&pane, "No transcriptions yet"));
        QVERIFY(named(&pane, "recordRow").isEmpty());
    }

    // Changes in one turn of the event loop update the table once; the open record's
    // events, which the table does not show, not at all.
    void changesUpdateTheTableOncePerTurn() {
        PaneRig r;
        r.fillRecords();
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        const int updates = pane.timingTableUpdates();
        r.store.startRecord();
        r.store.addEvent("Audio Converted (M4A)");
        r.store.addEvent("API Call Started");
        QVERIFY(testing_support::drainPostedEvents());
        // A record that is still open has no row, so starting it and marking events must cost no
        // redraw.
        QCOMPARE(pane.timingTableUpdates(), updates);

        // Five records arrive before the event loop runs again and lead to a single redraw. The
        // record left open above gets no row, so the table has 3 + 5 = 8.
        for (int i = 0; i < 5; ++i) dictate(r);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(pane.timingTableUpdates(), updates + 1);
        QCOMPARE(named(&pane, "recordRow").size(), 8);
    }

    // While the user works in another window a new record's row comes a moment later
    // (the dictation's text is being pasted just then); a row's click in the pane that
    // is the active window answers in the same turn.
    void inTheBackgroundTheTableFollowsAMomentLater() {
        PaneRig r;
        r.fillRecords();
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        QWidget other;
        other.show();
        other.activateWindow();
        // The pane has to lose its active state first, since that is what selects the delayed
        // redraw.
        QTRY_VERIFY(!pane.isActiveWindow());
        const int updates = pane.timingTableUpdates();
        const qsizetype rows = named(&pane, "recordRow").size();
        dictate(r);
        QVERIFY(testing_support::drainPostedEvents());
        // Draining events is not enough here: the redraw waits for the clock, and nothing happens
        // until the background delay has passed.
        QCOMPARE(pane.timingTableUpdates(), updates);
        r.env.clock.advance(ViewRefresh::kBackgroundDelayMs);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(pane.timingTableUpdates(), updates + 1);
        QCOMPARE(named(&pane, "recordRow").size(), rows + 1);

        pane.activateWindow();
        QTRY_VERIFY(pane.isActiveWindow());
        QVERIFY(named(&pane, "recordDetails").isEmpty());
        r.store.toggleExpanded(r.store.records()[1].id);
        QVERIFY(testing_support::drainPostedEvents());
        // One redraw from the delayed update and one from this change, which came without
        // advancing the clock.
        QCOMPARE(pane.timingTableUpdates(), updates + 2);
        QCOMPARE(named(&pane, "recordDetails").size(), 1);
    }

    // A new record adds its row; the others stay the same widgets, also when the oldest
    // falls out of a full store and when a row is expanded.
    void aNewRecordKeepsTheOtherRows() {
        PaneRig r;
        while (r.store.records().size() < TimingRecordStore::kMaxRecords) {
            // More than a second between records gives each its own time of day; the accessible
            // names compared below have no finer unit than seconds.
            r.env.clock.advance(1000);
            dictate(r);
        }
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        // Raw addresses taken before the change. The row of the oldest record is deleted later, so
        // the list may be compared but its widgets must not be used.
        const QList<QWidget*> before = rowsInOrder(&pane);
        QCOMPARE(before.size(), TimingRecordStore::kMaxRecords);
        r.env.clock.advance(1000);
        dictate(r);
        QVERIFY(testing_support::drainPostedEvents());
        const QList<QWidget*> after = rowsInOrder(&pane);
        QCOMPARE(after.size(), TimingRecordStore::kMaxRecords);
        QVERIFY(!before.contains(after.first()));
        // The new row is at the front and the oldest has left at the end, so the rest has to be
        // the old list without its last entry, in the same order.
        QVERIFY(after.mid(1) == before.mid(0, before.size() - 1));  // compared as addresses: some are gone
        QCOMPARE(after.first()->accessibleName(),
                 r.store.records().first().timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")));

        r.store.toggleExpanded(r.store.records()[3].id);
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rowsInOrder(&pane) == after);
        QCOMPARE(named(&pane, "recordDetails").size(), 1);
        QWidget* details = named(&pane, "recordDetails").first();
        // The details belong directly below their row, in the same layout.
        QCOMPARE(details->parentWidget()->layout()->indexOf(details),
                 after[3]->parentWidget()->layout()->indexOf(after[3]) + 1);
        // A row holds both chevrons and hides one of them, so expanding it needs no new widget.
        QVERIFY(!after[3]->findChild<QWidget*>("symbol:chevron.down")->isHidden());
        QVERIFY(after[3]->findChild<QWidget*>("symbol:chevron.right")->isHidden());
    }

    void colourBandsMeetAtTheirBounds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("ms");  // -1: absent
        QTest::addColumn<QString>("band");
        QTest::newRow("record: absent") << "record" << -1 << "primary";
        // The lower bound belongs to the slower band: for a record 499 is green and 500 orange,
        // 999 orange and 1000 red. Steps change at 50 and 200, pings at 100 and 300.
        QTest::newRow("record: 499") << "record" << 499 << "green";
        QTest::newRow("record: 500") << "record" << 500 << "orange";
        QTest::newRow("record: 999") << "record" << 999 << "orange";
        QTest::newRow("record: 1000") << "record" << 1000 << "red";
        QTest::newRow("step: 49") << "step" << 49 << "green";
        QTest::newRow("step: 50") << "step" << 50 << "orange";
        QTest::newRow("step: 199") << "step" << 199 << "orange";
        QTest::newRow("step: 200") << "step" << 200 << "red";
        QTest::newRow("ping: 99") << "ping" << 99 << "green";
        QTest::newRow("ping: 100") << "ping" << 100 << "orange";
        QTest::newRow("ping: 299") << "ping" << 299 << "orange";
        QTest::newRow("ping: 300") << "ping" << 300 << "red";
    }
    void colourBandsMeetAtTheirBounds() {
        QFETCH(QString, kind);
        QFETCH(int, ms);
        QFETCH(QString, band);
        // The expected colours are taken from stepColor at values well inside its bands, so the
        // test also proves that records, steps and pings share one set of colours.
        const QMap<QString, QColor> bands{{"green", DebugSettingsView::stepColor(0)},
                                          {"orange", DebugSettingsView::stepColor(100)},
                                          {"red", DebugSettingsView::stepColor(10'000)},
                                          {"primary", AppColors::primaryText()}};
        // If two neighbouring bands had the same colour, a row at their bound would pass whichever
        // of them was chosen.
        QVERIFY(bands["green"] != bands["orange"] && bands["orange"] != bands["red"]);
        QColor got;
        if (kind == "record")
            got = DebugSettingsView::recordLatencyColor(ms < 0 ? std::nullopt : std::optional<std::int64_t>(ms));
        else if (kind == "step")
            got = DebugSettingsView::stepColor(ms);
        else
            got = DebugSettingsView::pingLatencyColor(ms);
        QCOMPARE(got, bands[band]);
    }

    // The latency cells are drawn in their band's colour, in both palettes: what reaches the screen, not
    // only the colour asked for (a row that is a button draws its labels with another role).
    void latencyCellsAreDrawnInTheirBands() {
        // Sum of the differences in red, green and blue; 0 means the same colour and 765 is black
        // against white.
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        // Builds its own rig and pane on each call, so the widgets are created under the palette
        // in force at that moment.
        const auto check = [&](const QString& palette) {
            PaneRig r;
            r.fillRecords();
            DebugSettingsView pane(r.dependencies());
            showAt(pane, 560);
            // Widget coordinates are used below as pixel positions in this picture, which holds at
            // a device pixel ratio of 1.
            const QImage picture = pane.grab().toImage();
            const QColor background = picture.pixelColor(2, 2);
            const QList<QWidget*> rows = named(&pane, "recordRow");
            QCOMPARE(rows.size(), 3);
            // Green, orange and red, API and total cells.
            for (const QString value : {"180", "520", "640", "812", "1500"}) {
                // Takes the first row that shows the value. 180 lies in the green band, 520, 640
                // and 812 in the orange one and 1500 in the red one.
                QLabel* cell = nullptr;
                for (QWidget* row : rows)
                    if (!cell) cell = labelWith(row, value);
                QVERIFY2(cell, qPrintable(value));
                // The ink: the cell's pixel farthest from the background.
                const QRect area(cell->mapTo(&pane, QPoint(0, 0)), cell->size());
                // Starts at the background, with distance 0, so the first pixel that differs
                // replaces it. Smoothed edges lie between text and background; the farthest pixel
                // is therefore the core of a stroke.
                QColor ink = background;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        if (distance(picture.pixelColor(x, y), background) > distance(ink, background))
                            ink = picture.pixelColor(x, y);
                const QColor band = AppColors::accentText(DebugSettingsView::recordLatencyColor(value.toLongLong()));
                const QColor text = AppColors::primaryText();
                // Asks for "nearer to the band than to plain text" and not for equality, because
                // thin strokes may not reach the full colour.
                QVERIFY2(distance(ink, band) < distance(ink, text),
                         qPrintable(QStringLiteral("%1, %2: drawn %3, band %4, text %5")
                                        .arg(palette, value, ink.name(), band.name(), text.name())));
            }
        };
        check("light");
        screen_shot::underDarkPalette([&] { check("dark"); });
    }

    // The step cell: an em dash for none or zero, "+Nms" from 1; the since-start cell only when known.
    void eventCellsFollowTheirDurations() {
        PaneRig r;
        r.store.startRecord();
        // Three events result: the start at 0 ms, the API call at 1 ms, and the end, also at 1 ms
        // since the clock does not move in between.
        r.env.clock.advance(1);
        r.store.addEvent("API Call Started");
        r.store.completeRecord(0, 1, r.env.clock.now());  // a step of 0
        r.store.toggleExpanded(r.store.records().first().id);
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        const QList<QWidget*> lines = named(&pane, "eventLine");
        QCOMPARE(lines.size(), 3);
        const auto cells = [](QWidget* line) {
            QStringList t;
            for (QLabel* l : line->findChildren<QLabel*>()) t << l->text();
            // Leaves out the first two labels of the line, so that the step and since-start cells
            // remain.
            return t.mid(2);
        };
        // The first event has no step before it, yet its time since the start is known to be 0.
        // The last line shows the other dash: a step of 0 after 1 ms.
        QCOMPARE(cells(lines[0]), QStringList({"—", "(0ms)"}));
        QCOMPARE(cells(lines[1]), QStringList({"+1ms", "(1ms)"}));
        QCOMPARE(cells(lines[2]), QStringList({"—", "(1ms)"}));
        QCOMPARE(labelWith(lines[1], "+1ms")->palette().color(QPalette::WindowText),
                 AppColors::accentText(DebugSettingsView::stepColor(1)));
    }

    void theClearButtonsEmptyTheirLogOnly() {
        PaneRig r;
        r.fillRecords();
        r.startPinging();
        r.fillPings();
        // The clock's advance started a real ping; its answer must not land after the clear.
        QTRY_VERIFY(!r.ping.isPingInFlight());
        // Selects a record so that the clear has a selection to drop; it must not keep the id of a
        // record that is gone.
        r.store.toggleExpanded(r.store.records().first().id);
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        // Clearing empties the list alone. The service keeps running, and its last response time
        // stays as it was.
        const std::optional<int> lastResponse = r.ping.lastResponseTimeMs();
        pane.findChild<QPushButton*>("clearPings")->click();
        QVERIFY(r.ping.pingLogs().isEmpty());
        QVERIFY(r.ping.isRunning());
        QCOMPARE(r.ping.lastResponseTimeMs(), lastResponse);
        pane.findChild<QPushButton*>("clearTiming")->click();
        QVERIFY(r.store.records().isEmpty());
        QVERIFY(!r.store.selectedRecordId());
        // Store and ping log are empty as soon as the buttons return, but the pane follows in a
        // later turn of the event loop.
        QVERIFY(testing_support::drainPostedEvents());
        QTRY_VERIFY(labelWith(&pane, "No pings yet"));
        QTRY_VERIFY(labelWith(&pane, "No transcriptions yet"));
        QVERIFY(labelWith(&pane, "Running"));
    }

    // The program installs its presenter once; a pane built before that, or without
    // one of its own, still shows the report through it.
    void theReportAlertGoesThroughTheSharedPresenter() {
        PaneRig r;
        DebugSettingsView::Dependencies d = r.dependencies();
        d.alerts = nullptr;
        AlertPresenter* before = AlertPresenter::shared();
        // The pane is built while no shared presenter exists and finds the one installed
        // afterwards, so it has to look it up when it shows the alert.
        AlertPresenter::setShared(nullptr);
        DebugSettingsView pane(d);
        FakeAlertPresenter shared;
        AlertPresenter::setShared(&shared);
        button(&pane, "Generate Performance Report")->click();
        r.env.clock.advance(PerformanceMonitor::kSampleGapMs);
        // Put back before the checks: a failing QCOMPARE returns at once, and the shared pointer
        // would then refer to a local object that no longer exists.
        AlertPresenter::setShared(before);
        QCOMPARE(shared.shown.size(), 1);
        QCOMPARE(shared.shown[0].title, QString("Performance Report"));
        // The fake answers by itself unless told to hold, and that answer copied the report to the
        // pasteboard.
        QCOMPARE(r.pasteboard.string(), std::optional<QString>(pane.performanceReportText()));
    }

    void theReportAlertCopiesItsText() {
        PaneRig r;
        // Keeps the alert open until answerPending is called, so the test can look at the pane
        // while the report is showing.
        r.alerts.holdAnswers = true;
        r.pasteboard.setString("something else");
        DebugSettingsView pane(r.dependencies());
        button(&pane, "Generate Performance Report")->click();
        QVERIFY(r.alerts.shown.isEmpty());  // the second sample is still to come
        // The report needs two samples taken kSampleGapMs apart, so the alert appears when the
        // clock reaches the second.
        r.env.clock.advance(PerformanceMonitor::kSampleGapMs);
        QCOMPARE(r.alerts.shown.size(), 1);
        const AlertRequest alert = r.alerts.shown.first();
        QCOMPARE(alert.title, QString("Performance Report"));
        QCOMPARE(alert.buttons, QStringList({"Copy to Clipboard", "OK"}));
        // The index of "OK", the choice that copies nothing.
        QCOMPARE(alert.cancelButton, 1);
        QCOMPARE(alert.text, pane.performanceReportText());
        QCOMPARE(alert.text.split('\n').size(), 9);
        // The two threads are the two task folders that PaneRig wrote.
        QVERIFY(alert.text.endsWith("• Threads: 2"));
        QVERIFY(pane.isShowingPerformanceReport());
        // Answers with button 0, "Copy to Clipboard", which ends the alert and stores the text as
        // plain text and nothing else.
        QVERIFY(r.alerts.answerPending(0));
        QVERIFY(!pane.isShowingPerformanceReport());
        QCOMPARE(r.pasteboard.string(), std::optional<QString>(alert.text));
        QCOMPARE(r.pasteboard.types(), QStringList{Pasteboard::kPlainText});

        // Again: a fresh snapshot; "OK" leaves the clipboard alone.
        r.env.clock.advance(120'000);
        button(&pane, "Generate Performance Report")->click();
        r.env.clock.advance(PerformanceMonitor::kSampleGapMs);
        QCOMPARE(r.alerts.shown.size(), 2);
        // Two minutes have passed, so the second report cannot equal the first. The pasteboard is
        // compared with the first text, as "OK" must not replace it.
        QVERIFY(r.alerts.shown[1].text != r.alerts.shown[0].text);
        QVERIFY(r.alerts.answerPending(1));
        QCOMPARE(r.pasteboard.string(), std::optional<QString>(alert.text));
    }

    // The alert as the program shows it.
    void theReportAlertReadsInFull() {
        PaneRig r;
        MessageBoxAlertPresenter presenter;
        DebugSettingsView::Dependencies d = r.dependencies();
        d.alerts = &presenter;
        DebugSettingsView pane(d);
        showAt(pane, 560);
        button(&pane, "Generate Performance Report")->click();
        r.env.clock.advance(PerformanceMonitor::kSampleGapMs);
        QMessageBox* box = nullptr;
        // The assignment sits inside the condition because QTRY_VERIFY evaluates it again and
        // again until the box exists and is visible.
        QTRY_VERIFY((box = pane.window()->findChild<QMessageBox*>()) != nullptr && box->isVisible());
        box->adjustSize();
        QApplication::processEvents();
        screen_shot::save(box, "debug", "ReportAlert");
        QCOMPARE(joined(screen_shot::problems(box, {"Performance Report", pane.performanceReportText(),
                                                    "Copy to Clipboard", "OK"})),
                 QString());
        button(box, "Copy to Clipboard")->click();
        QTRY_VERIFY(!pane.isShowingPerformanceReport());
        QCOMPARE(r.pasteboard.string(), std::optional<QString>(pane.performanceReportText()));
    }

    void showOnboardingClosesTheFirstSettingsWindow() {
        PaneRig r;
        r.env.defaults->set("onboardingCompleted", true);
        QWidget other, first, second;
        // Two of the three titles name a settings window. Exactly one of those may close, without
        // the test fixing which, and the window titled just "Wispertail" must stay.
        other.setWindowTitle("Wispertail");
        first.setWindowTitle("Wispertail Settings");
        second.setWindowTitle("Settings");
        for (QWidget* w : {&other, &first, &second}) w->show();
        DebugSettingsView pane(r.dependencies());
        button(&pane, "Show Onboarding (Step 1)")->click();
        QCOMPARE(int(first.isVisible()) + int(second.isVisible()), 1);
        QVERIFY(other.isVisible());
        // The flag is removed at the click, before the delay has passed, so onboarding finds it
        // gone when it opens.
        QVERIFY(!r.env.defaults->contains("onboardingCompleted"));
        // One millisecond before the delay nothing may be shown; the next one shows it exactly
        // once.
        r.env.clock.advance(DebugSettingsView::kOnboardingDelayMs - 1);
        QVERIFY(!r.calls.contains("show onboarding"));
        r.env.clock.advance(1);
        QCOMPARE(r.calls.count("show onboarding"), 1);
        QVERIFY(r.logs.contains("🎬 Showing onboarding from step 1"));
    }

    void resetRemovesTheFourFlags() {
        PaneRig r;
        for (const char* key : {"onboardingCompleted", "HasLaunchedBefore", "OnboardingAccessibilityWasGranted"})
            r.env.defaults->set(key, true);
        // This flag holds a number and the other three a boolean; the reset must remove the keys
        // whatever their type.
        r.env.defaults->set("HotkeyMigrationVersion", 2);
        r.env.defaults->set("context_email", "me@example.org");
        DebugSettingsView pane(r.dependencies());
        button(&pane, "Reset All Onboarding Flags")->click();
        for (const char* key :
             {"onboardingCompleted", "HasLaunchedBefore", "OnboardingAccessibilityWasGranted", "HotkeyMigrationVersion"})
            QVERIFY2(!r.env.defaults->contains(key), key);
        // An unrelated setting survives, so the reset works key by key and does not wipe the
        // defaults.
        QVERIFY(r.env.defaults->contains("context_email"));
        QVERIFY(r.calls.contains("reset onboarding state"));
        QVERIFY(r.logs.contains("🔄 Reset all onboarding flags"));
    }

    void theToolsCallTheirServices() {
        PaneRig r;
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        const QList<QWidget*> cards = named(&pane, "optionCard");
        QCOMPARE(cards.size(), 2);
        qobject_cast<QAbstractButton*>(cards[0])->click();
        qobject_cast<QAbstractButton*>(cards[1])->click();
        // The first entry in calls is "network monitor", made while the pane was built, and is
        // skipped. With no key stored the bubble names Right Control.
        QCOMPARE(r.calls.mid(1), QStringList({"popover", "bubble: Press Right Control to start dictating!"}));
        // The bubble names the key bound to transcription, by the Keyboard Shortcuts picker's name.
        r.env.defaults->set("transcription_mode_key", "right_option");
        qobject_cast<QAbstractButton*>(cards[1])->click();
        // The same pane gives the new name, so the binding is read at the click and not when the
        // pane is built.
        QCOMPARE(r.calls.last(), QString("bubble: Press Right Alt to start dictating!"));

        r.logs.clear();
        button(&pane, "Force Hide Waveform")->click();
        // The line is logged although there is no overlay window to hide.
        QCOMPARE(r.logs.lines(), QStringList{"🛑 Force hid waveform window"});
        r.logs.clear();
        button(&pane, "Check Waveform State")->click();
        QCOMPARE(r.logs.lines(), QStringList({"📊 Waveform State Check:", "   - Window exists: false",
                                            "   - Use 'Force Hide Waveform' if stuck"}));
    }

    // The switch starts on when nothing is stored (the monitor stores its default
    // first) and writes each change at once.
    void theCachingSwitchFollowsItsKey() {
        PaneRig r;
        {
            DebugSettingsView pane(r.dependencies());
            // The monitor has to be asked for before the switch reads its key, because that call
            // stores the default.
            QCOMPARE(r.calls.first(), QString("network monitor"));
            auto* box = pane.findChild<ToggleSwitch*>("smartCaching");
            QVERIFY(box->isChecked());
            box->click();
            QCOMPARE(r.env.defaults->boolValue(NetworkMonitor::kSmartCachingKey), std::optional<bool>(false));
        }
        // A second pane finds the stored "off": the monitor is asked for again but leaves an
        // existing value alone.
        DebugSettingsView again(r.dependencies());
        QVERIFY(!again.findChild<ToggleSwitch*>("smartCaching")->isChecked());
    }

    // The selector builds the pane only while the gate is open; asked for with it
    // closed, it builds what General shows.
    void theSelectorKeepsThePaneBehindTheGate() {
        TestEnvironment env;
        SettingsPaneContext context;
        context.defaults = env.defaults.get();
        std::unique_ptr<QWidget> closed(SettingsPaneSelector::buildPane("Debug", context));
        // Builds the General pane for comparison, so the test need not name the class that the
        // closed gate falls back to.
        std::unique_ptr<QWidget> general(SettingsPaneSelector::buildPane("General", context));
        QVERIFY(closed && general);
        QVERIFY(!qobject_cast<DebugSettingsView*>(closed.get()));
        QCOMPARE(closed->metaObject()->className(), general->metaObject()->className());
        QCOMPARE(closed->objectName(), general->objectName());

        // The gate opens when the user's address equals the stored debug address. The two differ
        // in case here, so the comparison must ignore it.
        env.defaults->set(AppConfiguration::kDebugAddressKey, "dev@example.org");
        env.defaults->set("context_email", "Dev@Example.org");
        std::unique_ptr<QWidget> open(SettingsPaneSelector::buildPane("Debug", context));
        QVERIFY(qobject_cast<DebugSettingsView*>(open.get()));
    }
    // Under the German interface the pane's own texts are the German ones and fit, and each
    // key it asks for is in every table of the bundle; records' events and pings' errors are data.
    void showsOnlyGerman_data() {
        QTest::addColumn<bool>("filled");
        QTest::newRow("empty") << false;
        QTest::newRow("records and pings") << true;
    }
    void showsOnlyGerman() {
        QFETCH(bool, filled);
        // Declared first, so the interface is already German when rig and pane are built and stays
        // so until both are gone.
        German german;
        PaneRig r;
        if (filled) {
            r.fillRecords();
            r.startPinging();
            r.fillPings();
            r.store.toggleExpanded(r.store.records().last().id);
        }
        DebugSettingsView pane(r.dependencies());
        showAt(pane, 560);
        screen_shot::save(&pane, "debug", filled ? "GermanPane" : "GermanEmpty");
        QStringList shown;
        for (QWidget* w : pane.findChildren<QWidget*>()) {
            // Leaves out parts that are hidden inside the pane, since the user does not see them.
            // Tool tips are collected as well as labels and button texts.
            if (!w->isVisibleTo(&pane)) continue;
            QString t;
            if (auto* l = qobject_cast<QLabel*>(w)) t = l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) t = b->text();
            if (!t.trimmed().isEmpty()) shown << t.trimmed();
            if (!w->toolTip().isEmpty()) shown << w->toolTip();
        }
        shown.removeDuplicates();
        // Guards against an empty pass: with no texts collected the checks below would find no
        // problem either.
        QVERIFY(shown.size() > 20);
        // Event names and error messages are stored with the records and pings as they came, so
        // they stay English under any interface language.
        const QSet<QString> data{"DNS", "TCP", "TLS", "API", "Key Released", "Audio Converted (M4A)",
                                 "API Call Started", "API Response Received", "Text Pasted", "The request timed out.",
                                 "Could not connect to the server."};
        QStringList problems = untranslated(shown, german.keys(), data);
        problems << screen_shot::problems(&pane, shown);
        QCOMPARE(joined(problems), QString());

        // The report's alert too; the report itself is data.
        button(&pane, german.localize("Generate Performance Report"))->click();
        r.env.clock.advance(PerformanceMonitor::kSampleGapMs);
        QCOMPARE(r.alerts.shown.size(), 1);
        const AlertRequest alert = r.alerts.shown.first();
        // No data is allowed for here: the title and both buttons have to be German.
        QCOMPARE(joined(untranslated(QStringList{alert.title} + alert.buttons, german.keys(), {})), QString());

        QStringList missing;
        // Runs last, when keys() holds what the pane and the alert have asked for. Cutting six
        // characters removes ".lproj", so "de.lproj" gives "de"; a key missing from a table is
        // listed with its folder.
        for (const QString& folder : QDir(ResourceBundle::moduleBundle()).entryList({"*.lproj"}, QDir::Dirs)) {
            const Table t = stringsTable(folder.chopped(6));
            for (const QString& key : german.keys())
                if (t.value(key).isEmpty()) missing << folder + QStringLiteral(": \"") + key + QLatin1Char('"');
        }
        QCOMPARE(joined(missing), QString());
    }
};

WT_TEST(TestDebugSettingsView)
#include "TestDebugSettingsView.moc"
