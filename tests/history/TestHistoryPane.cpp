// The History pane on the real store: its states, its pages, its rows, playback with the
// lit word, copy, and delete and clear with their confirmations.
#include "HistoryPaneRig.h"

#include "history/HistoryViewParts.h"
#include "history/InteractiveTranscriptionView.h"
#include "model/DropDown.h"
#include "settings/PaneFit.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

using Entry = HistoryPaneRig::Entry;

namespace {
// Word i starts at each × i and lasts for each, so the words follow one another without gaps. With
// the default of 0.5 the third word runs from 1.0 s to 1.5 s.
QList<WordTiming> timed(const QStringList& words, double each = 0.5) {
    QList<WordTiming> list;
    for (int i = 0; i < words.size(); ++i) list << WordTiming{words.at(i), each * i, each};
    return list;
}
QString joined(const QStringList& list) { return list.join(QStringLiteral("; ")); }
}  // namespace

class TestHistoryPane : public QObject {
    Q_OBJECT
private slots:
    // The expected texts, such as the date with its AM or PM, are written for this locale.
    // cleanupTestCase gives the default back to the system's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void ageAndTimes_data() {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("age");
        QTest::newRow("seconds") << qint64(12) << "12 sec. ago";
        // The age is rounded down to whole units: 359 seconds are 5 minutes, 15 days are 2 weeks
        // and 800 days are 2 years. A date ahead of the clock is put into words as well instead of
        // being shown as a negative age.
        QTest::newRow("minutes") << qint64(5 * 60 + 59) << "5 min. ago";
        QTest::newRow("one hour") << qint64(3600) << "1 hr. ago";
        QTest::newRow("one day") << qint64(86400) << "1 day ago";
        QTest::newRow("days") << qint64(3 * 86400) << "3 days ago";
        QTest::newRow("weeks") << qint64(15 * 86400) << "2 wk. ago";
        QTest::newRow("months") << qint64(65 * 86400) << "2 mo. ago";
        QTest::newRow("years") << qint64(800 * 86400) << "2 yr. ago";
        QTest::newRow("ahead of the clock") << qint64(-120) << "in 2 min.";
    }
    void ageAndTimes() {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, age);
        // The current time is passed in, so the result does not depend on when the test runs.
        const QDateTime now(QDate(2026, 3, 4), QTime(9, 5), Qt::UTC);
        QCOMPARE(HistoryViewParts::age(now.addSecs(-secondsAgo), now), age);
    }
    void formatTime() {
        // Fractions of a second are cut off, not rounded: 59.9 stays 0:59 and does not become
        // 1:00. There is no hour part, so an hour reads 60:00.
        const QList<std::pair<double, QString>> cases{{0, "0:00"}, {59.9, "0:59"}, {60, "1:00"}, {61.5, "1:01"},
                                                      {65.9, "1:05"}, {3600, "60:00"}};
        for (const auto& [seconds, text] : cases) QCOMPARE(HistoryViewParts::formatTime(seconds), text);
        QCOMPARE(HistoryViewParts::formattedDate(QDateTime(QDate(2026, 3, 4), QTime(21, 5), Qt::LocalTime)),
                 QString("Mar 4, 2026 at 9:05 PM"));
    }

    void states_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("emptyShown");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("count");
        QTest::newRow("empty history") << 0 << "" << true << "No transcriptions yet"
                                       << "Your transcription history will appear here" << "";
        // The count is that of the whole history, not of the hits: three records and no match
        // still read 3 Transcriptions. An empty count means that the label is hidden.
        QTest::newRow("a search without hits") << 3 << "zebra" << true << "No results found"
                                               << "Try a different search term" << "3 Transcriptions";
        QTest::newRow("entries") << 1 << "" << false << "" << "" << "1 Transcriptions";
    }
    void states() {
        QFETCH(int, entries);
        QFETCH(QString, search);
        QFETCH(bool, emptyShown);
        QFETCH(QString, headline);
        QFETCH(QString, caption);
        QFETCH(QString, count);
        HistoryPaneRig rig;
        TranscriptionHistoryManager& history = rig.loadPlain(entries);
        HistorySettingsView& pane = rig.shownPane();
        if (!search.isEmpty()) {
            QTest::keyClicks(pane.searchField(), search);
            QCOMPARE(history.currentPage(), 1);
            // The typed text is applied only after the debounce time, which passes on the rig's
            // clock.
            rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
            QTRY_VERIFY(history.filteredItems().isEmpty());
        }
        QCOMPARE(pane.emptyState()->isVisible(), emptyShown);
        // The empty state and the page bar take turns: where one is visible the other is not.
        QCOMPARE(pane.paginationBar()->isVisible(), !emptyShown);
        if (emptyShown) {
            QCOMPARE(pane.emptyHeadline()->text(), headline);
            QCOMPARE(pane.emptyCaption()->text(), caption);
        }
        QCOMPARE(pane.countLabel()->isVisible() ? pane.countLabel()->text() : QString(), count);
        // Clear All depends on what is stored, not on what the search finds. After the search
        // without hits it is still there, because three records remain.
        QCOMPARE(pane.clearAllButton()->isVisible(), entries > 0);
        QVERIFY(pane.openWindowButton()->isVisible());
        pane.openWindowButton()->click();
        QCOMPARE(rig.windowsOpened, 1);
    }

    void pages_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("chooser");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("pageChooser");
        QTest::addColumn<int>("rows");
        QTest::newRow("25 on page 1") << 25 << 1 << "1-10 of 25" << "Page 1 of 3" << false << true << true << 10;
        // At 10 per page, 25 records make pages of 10, 10 and 5. The last page therefore shows
        // 21-25, has no next page and holds 5 rows.
        QTest::newRow("25 on page 3") << 25 << 3 << "21-25 of 25" << "Page 3 of 3" << true << false << true << 5;
        // Ten records fill one page exactly and must not open an empty second one. With a single
        // page, both arrows and the page chooser are disabled.
        QTest::newRow("exactly 10") << 10 << 1 << "1-10 of 10" << "Page 1 of 1" << false << false << false << 10;
    }
    void pages() {
        QFETCH(int, entries);
        QFETCH(int, page);
        QFETCH(QString, info);
        QFETCH(QString, chooser);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        QFETCH(bool, pageChooser);
        QFETCH(int, rows);
        HistoryPaneRig rig;
        TranscriptionHistoryManager& history = rig.loadPlain(entries);
        HistorySettingsView& pane = rig.shownPane();
        // The labels are compared directly after this call, with no turn of the event loop
        // between, so a shown pane in the active window has to follow a page change at once.
        history.goToPage(page);
        QCOMPARE(pane.pageInfoLabel()->text(), info);
        QCOMPARE(pane.pageChooser()->text(), chooser);
        QCOMPARE(pane.previousButton()->isEnabled(), previous);
        QCOMPARE(pane.nextButton()->isEnabled(), next);
        QCOMPARE(pane.pageChooser()->isEnabled(), pageChooser);
        QVERIFY(pane.pageSizeChooser()->isEnabled());
        QCOMPARE(pane.rows().size(), rows);
        // The menus: one entry per page, the sizes, each with the current one checked.
        QCOMPARE(pane.pageMenu()->actions().size(), history.totalPages());
        QVERIFY(pane.pageMenu()->actions().at(page - 1)->isChecked());
        QStringList sizes;
        // The star marks the checked entry, so a single comparison covers the texts, their order
        // and which size is chosen.
        for (QAction* a : pane.pageSizeMenu()->actions()) sizes << a->text() + (a->isChecked() ? "*" : "");
        QCOMPARE(sizes, (QStringList{"10 items*", "20 items", "50 items", "100 items"}));
    }

    // The page-size menu opens as a drop-down's list: its panel, the entry under the
    // keyboard in the selection colours, a check at the chosen size.
    void pageSizeMenuReadsAsADropDownList() {
        HistoryPaneRig rig;
        rig.loadPlain(25);
        HistorySettingsView& pane = rig.shownPane();
        QMenu* menu = pane.pageSizeMenu();
        menu->popup(pane.pageSizeChooser()->mapToGlobal(QPoint(0, pane.pageSizeChooser()->height())));
        // The menu is drawn only after its window is exposed, so that its entries have their final
        // places.
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // The third entry is made active while the first one carries the check. With the two on
        // different rows, the selection colour and the check can be measured apart.
        menu->setActiveAction(menu->actions().at(2));
        // The picture has twice the menu's size and a device pixel ratio of 2, so it is drawn in
        // double detail while positions are still given in the menu's own coordinates.
        QImage picture(menu->size() * 2, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        menu->render(&picture);
        QVERIFY(screen_shot::saveImage(picture, "history", "PageSizeMenu"));
        // The measured area is the row less kRowRadius at its left and right, so the ends of the
        // row stay out of the measurement.
        const screen_shot::Measured active = screen_shot::measure(
            picture, menu->actionGeometry(menu->actions().at(2)).adjusted(DropDown::kRowRadius, 0, -DropDown::kRowRadius, 0),
            AppColors::field());
        QCOMPARE(active.background.name(), AppColors::selectionFill().name());
        QVERIFY2(active.ratio >= 4.5, qPrintable(QString::number(active.ratio)));
        const QRect chosen = menu->actionGeometry(menu->actions().at(0));
        // Only the strip for the check is measured: it begins kRowPadX from the row's left edge
        // and is kCheck wide, which leaves the entry's text out.
        const screen_shot::Measured check = screen_shot::measure(
            picture, QRect(chosen.left() + DropDown::kRowPadX, chosen.top(), DropDown::kCheck, chosen.height()), AppColors::field());
        QCOMPARE(check.background.name(), AppColors::field().name());
        QVERIFY(check.ratio >= 3.0);
        menu->hide();
    }

    void choosingAPageSizeReturnsToPage1() {
        HistoryPaneRig rig;
        TranscriptionHistoryManager& history = rig.loadPlain(25);
        HistorySettingsView& pane = rig.shownPane();
        // At 20 per page, 25 records fill only two pages, so the page chosen here does not exist
        // after the change of size.
        history.goToPage(3);
        // The chosen entry refills its own menu: it outlives its signal, and goes after.
        QPointer<QAction> chosen = pane.pageSizeMenu()->actions().at(1);
        chosen->trigger();
        // The entry must still exist after trigger returns. Deleting it while its own signal is
        // being handled would leave the rest of that handling with a dead object.
        QVERIFY(chosen);
        // A deletion requested with deleteLater happens only when its event is delivered. Sending
        // these events here shows that the old entry does go; the QPointer becomes null by itself
        // when that happens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!chosen);
        QCOMPARE(pane.pageSizeMenu()->actions().size(), 4);
        QCOMPARE(history.itemsPerPage(), 20);
        QCOMPARE(history.currentPage(), 1);
        QCOMPARE(pane.pageSizeChooser()->text(), QString("20 per page"));
        pane.pageMenu()->actions().at(1)->trigger();
        QCOMPARE(history.currentPage(), 2);
        // At 20 per page, the second page holds the remaining 5 of 25.
        QCOMPARE(pane.rows().size(), 5);
    }

    // A dictation adds its record, then completes it: two changes of the store.
    static void dictate(TranscriptionHistoryManager& history, const QString& uid) {
        // The update finds the record by the uid used for adding it, so the uid must be new to the
        // history in each call.
        history.addPendingItem(uid, TranscriptionMode::transcription, "/tmp/" + uid + ".wav", 1);
        history.updateItemStatus(uid, HistoryItemStatus::completed, {.text = "text of " + uid});
    }

    // Shown, the rows follow the store once per turn of the event loop: a new record
    // adds its row, the rows still on the page stay the same widgets, and the page menu
    // keeps its actions while the number of pages stays.
    void theRowsFollowChangesOncePerTurn() {
        HistoryPaneRig rig;
        TranscriptionHistoryManager& history = rig.loadPlain(25);
        HistorySettingsView& pane = rig.shownPane();
        const QList<QAction*> pageActions = pane.pageMenu()->actions();
        QCOMPARE(pageActions.size(), 3);
        int updates = pane.listUpdates();
        // Three dictations are six changes of the store, all made before the event loop turns.
        // They must cost one update of the list, which the counter shows.
        for (int i = 1; i <= 3; ++i) dictate(history, QString("N%1").arg(i));
        rig.settle();
        QCOMPARE(pane.listUpdates(), updates + 1);
        QCOMPARE(pane.rows().size(), 10);
        QCOMPARE(pane.rows().first()->item().uid, QString("N3"));
        QCOMPARE(pane.rows().first()->item().text, QString("text of N3"));
        // The history has grown from 25 to 28 records, which still makes three pages. The menu
        // therefore keeps the very same action objects.
        QVERIFY(pane.pageMenu()->actions() == pageActions);

        // The widgets are remembered as pointers, to see which of them are used again.
        const QList<TranscriptionItemView*> before = pane.rows();
        dictate(history, "N4");
        rig.settle();
        QCOMPARE(pane.rows().size(), 10);
        QVERIFY(!before.contains(pane.rows().first()));
        // The new record takes the first place and the old tenth row leaves the page. Rows 2 to 10
        // have to be the first nine widgets from before, in the same order.
        QVERIFY(pane.rows().mid(1) == before.mid(0, 9));
        QCOMPARE(pane.countLabel()->text(), QString("29 Transcriptions"));

        // Page 3 of 3 ticked; the 31st record makes a fourth page.
        pane.pageMenu()->actions().at(2)->trigger();
        QCOMPARE(history.currentPage(), 3);
        QVERIFY(pane.pageMenu()->actions() == pageActions);
        QVERIFY(pageActions.at(2)->isChecked() && !pageActions.at(0)->isChecked());
        // With 29 records already there, these two bring the total to 31. At 10 per page that
        // needs a fourth page, so this time the page menu is filled anew.
        dictate(history, "N5");
        dictate(history, "N6");
        rig.settle();
        QCOMPARE(pane.pageMenu()->actions().size(), 4);
        // The refilled menu still ticks page 3, since new records do not move the user to another
        // page.
        QVERIFY(pane.pageMenu()->actions().at(2)->isChecked());
        QCOMPARE(pane.pageInfoLabel()->text(), QString("21-30 of 31"));
    }

    // While the user works in another window the pane follows the store a moment later
    // (a dictation's text is being pasted just then), once for the whole burst; brought
    // forward, it follows at once, also with a refresh that was still waiting.
    void inTheBackgroundThePaneFollowsAMomentLater() {
        HistoryPaneRig rig;
        TranscriptionHistoryManager& history = rig.loadPlain(25);
        HistorySettingsView& pane = rig.shownPane();
        QWidget other;
        other.show();
        other.activateWindow();
        // The pane must have lost the focus before the first dictation, or it would follow the
        // store at once.
        QTRY_VERIFY(!pane.isActiveWindow());
        const int updates = pane.listUpdates();
        dictate(history, "N1");
        rig.settle();
        // One millisecond is left of the delay when the second dictation arrives.
        rig.env.clock.advance(ViewRefresh::kBackgroundDelayMs - 1);
        dictate(history, "N2");
        rig.settle();
        QCOMPARE(pane.listUpdates(), updates);
        QCOMPARE(pane.rows().first()->item().uid, QString("U1"));
        // The delay counts from the first change. If N2 had started it afresh, this last
        // millisecond would not bring the update.
        rig.env.clock.advance(1);
        rig.settle();
        QCOMPARE(pane.listUpdates(), updates + 1);
        // The one update contains both dictations: N2 stands first and the count is 25 + 2 = 27.
        QCOMPARE(pane.rows().first()->item().uid, QString("N2"));
        QCOMPARE(pane.countLabel()->text(), QString("27 Transcriptions"));

        // This change leaves a refresh waiting for the background delay, which the pane's
        // activation then overtakes.
        dictate(history, "N3");
        rig.settle();
        pane.activateWindow();
        QTRY_VERIFY(pane.isActiveWindow());
        history.nextPage();
        rig.settle();
        // Becoming active, changing the page and the waiting refresh together add one update, not
        // one each.
        QCOMPARE(pane.listUpdates(), updates + 2);
        QCOMPARE(pane.pageInfoLabel()->text(), QString("11-20 of 28"));
        QCOMPARE(pane.countLabel()->text(), QString("28 Transcriptions"));
        rig.env.clock.advance(ViewRefresh::kBackgroundDelayMs);
        rig.settle();
        QCOMPARE(pane.listUpdates(), updates + 2);  // the waiting refresh was that one

        // Back on the first page, the counter is read afresh, so the last check covers the
        // dictation alone.
        history.previousPage();
        rig.settle();
        const int now = pane.listUpdates();
        dictate(history, "N4");
        rig.settle();
        QCOMPARE(pane.listUpdates(), now + 1);  // in the window the user works in: this turn
    }

    // Hidden (the settings window closed or another pane chosen), the pane does nothing
    // until shown, then shows the store as it is.
    void aHiddenPaneCatchesUpWhenShown() {
        HistoryPaneRig rig;
        TranscriptionHistoryManager& history = rig.loadPlain(15);
        HistorySettingsView& pane = rig.shownPane();
        pane.hide();
        // The counter is read after hiding, so that anything the hiding itself did is not counted
        // against the pane.
        const int updates = pane.listUpdates();
        history.nextPage();
        dictate(history, "N1");
        dictate(history, "N2");
        rig.settle();
        QCOMPARE(pane.listUpdates(), updates);
        // The hidden pane still has its old rows, although the history is already on its second
        // page and has two more records.
        QCOMPARE(pane.rows().first()->item().uid, QString("U1"));

        pane.show();
        rig.settle();
        QCOMPARE(pane.listUpdates(), updates + 1);
        QCOMPARE(pane.rows().size(), 7);
        // The order is now N2, N1, U1, U2 and so on. The first ten places end with U8, so page 2
        // begins with U9 and holds the last 7 of 17 records.
        QCOMPARE(pane.rows().first()->item().uid, QString("U9"));
        QCOMPARE(pane.pageInfoLabel()->text(), QString("11-17 of 17"));
        QCOMPARE(pane.countLabel()->text(), QString("17 Transcriptions"));
        QCOMPARE(pane.pageMenu()->actions().size(), 2);
    }

    // 21 entries, page 3 holds one: deleting it shows page 2 with 10 rows.
    void deletingTheLastPagesOnlyEntryShowsThePageBefore() {
        HistoryPaneRig rig;
        TranscriptionHistoryManager& history = rig.loadPlain(21);
        HistorySettingsView& pane = rig.shownPane();
        history.goToPage(3);
        QCOMPARE(pane.rows().size(), 1);
        // No answer was queued for this alert, and the deletion goes ahead all the same, so the
        // rig confirms when it has nothing else to say.
        pane.rows().first()->deleteButton()->click();
        QCOMPARE(rig.alerts.shown.size(), 1);
        QTRY_COMPARE(history.items().size(), 20);
        QTRY_COMPARE(history.currentPage(), 2);
        // Twenty records are left, which fill two pages. The history moves back to page 2 because
        // page 3 no longer exists.
        QTRY_COMPARE(pane.rows().size(), 10);  // the rows follow a change at the next turn of the event loop
        QCOMPARE(pane.pageInfoLabel()->text(), QString("11-20 of 20"));
    }

    void deleteAndClearAsk_data() {
        QTest::addColumn<bool>("clearAll");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("left");
        // The answer is the position of the button: 0 is the confirming one and 1 is Cancel. The
        // last column gives the number of records that must remain.
        QTest::newRow("delete confirmed") << false << 0 << 2;
        QTest::newRow("delete cancelled") << false << 1 << 3;
        QTest::newRow("clear confirmed") << true << 0 << 0;
        QTest::newRow("clear cancelled") << true << 1 << 3;
    }
    void deleteAndClearAsk() {
        QFETCH(bool, clearAll);
        QFETCH(int, answer);
        QFETCH(int, left);
        HistoryPaneRig rig;
        TranscriptionHistoryManager& history = rig.load({{"ab1", "first"}, {"cd2", "second"}, {"ef3", "third"}});
        HistorySettingsView& pane = rig.shownPane();
        // The expanded row is cd2, while the delete below goes to ab1. The expanded state must
        // therefore survive a confirmed delete as well.
        pane.toggleExpand(rig.item("cd2")->id);
        // The answer is queued before the click, so that it is waiting when the alert asks for it.
        rig.alerts.answers.push_back(answer);
        if (clearAll) pane.clearAllButton()->click();
        else rig.row("ab1")->deleteButton()->click();
        QCOMPARE(rig.alerts.shown.size(), 1);
        const AlertRequest& alert = rig.alerts.shown.first();
        QCOMPARE(alert.style, AlertRequest::Style::warning);
        if (clearAll) {
            QCOMPARE(alert.title, QString("Clear All History?"));
            QCOMPARE(alert.text, QString("This will permanently delete all transcriptions and audio recordings. "
                                         "This action cannot be undone."));
            QCOMPARE(alert.buttons, (QStringList{"Clear All", "Cancel"}));
        } else {
            QCOMPARE(alert.title, QString("Delete Transcription?"));
            // The question names the record by its uid, which tells the user which of the rows is
            // meant.
            QCOMPARE(alert.text, QString("Delete transcription ab1? This action cannot be undone."));
            QCOMPARE(alert.buttons, (QStringList{"Delete", "Cancel"}));
        }
        QTRY_COMPARE(history.items().size(), left);
        rig.settle();
        QCOMPARE(pane.rows().size(), left);
        // Clearing collapses everything; a cancelled question keeps the expanded row.
        QCOMPARE(pane.expandedSections().size(), left == 0 ? 0 : 1);
    }

    void rowInputs_data() {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("successfulOffline");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("statusMark");
        // The tag is made of the first three characters of the uid in capitals: abcdef gives ABC,
        // the shorter x1 gives X1 and an empty uid gives an empty tag. A completed entry has no
        // status symbol.
        QTest::newRow("completed") << "abcdef" << "Completed" << "Transcription" << false << true << "ABC" << "dot"
                                   << "";
        QTest::newRow("failed, not offline") << "x1" << "Failed" << "Translation" << false << true << "X1" << "globe"
                                             << "xmark.circle.fill";
        // The failure symbol comes from the status: this row and the one above differ in their
        // offline marks and still show the same symbol.
        QTest::newRow("offline, not successful")
            << "off" << "Failed" << "Action" << true << false << "OFF" << "gearshape.fill" << "xmark.circle.fill";
        QTest::newRow("processing") << "" << "Completed" << "Smart Dictation" << false << true << "" << "\u03DF" << "";
        QTest::newRow("search") << "se" << "Completed" << "Search" << false << true << "SE" << "viewfinder" << "";
    }
    void rowInputs() {
        QFETCH(QString, uid);
        QFETCH(QString, status);
        QFETCH(QString, mode);
        QFETCH(bool, offline);
        QFETCH(bool, successfulOffline);
        QFETCH(QString, tag);
        QFETCH(QString, mark);
        QFETCH(QString, statusMark);
        HistoryPaneRig rig;
        Entry e{uid, "words"};
        e.status = status;
        e.mode = mode;
        e.offline = offline;
        e.successfulOffline = successfulOffline;
        rig.load({e});
        HistorySettingsView& pane = rig.shownPane();
        // Asking with value gives a null pointer when there is no row. The check on the next line
        // then ends the test before the pointer is used.
        TranscriptionItemView* row = pane.rows().value(0);
        QVERIFY(row);
        QCOMPARE(row->tag(), tag);
        QCOMPARE(row->modeMark(), mark);
        QCOMPARE(row->statusSymbol(), statusMark);
        QVERIFY(!row->headerPlayButton()->isVisible());  // no recording
    }

    void aPendingEntryShowsItsMarkAndPlaceholder() {
        HistoryPaneRig rig;
        TranscriptionHistoryManager& history = rig.loadPlain(0);
        // The record gets an empty path, so there is nothing to play even though it has a
        // duration.
        history.addPendingItem("pend-1", TranscriptionMode::transcription, QString(), 1.5);
        HistorySettingsView& pane = rig.shownPane();
        QTRY_COMPARE(pane.rows().size(), 1);
        TranscriptionItemView* row = pane.rows().first();
        QCOMPARE(row->statusSymbol(), QString("arrow.2.circlepath"));
        pane.toggleExpand(row->item().id);
        QVERIFY(row->transcript()->showsPlainText());
        // While the result is awaited, the transcript shows the placeholder as plain text, without
        // words to click.
        QCOMPARE(row->transcript()->plainText()->text(), TranscriptionHistoryManager::kProcessingText);
        // The row is expanded, so the panel is hidden for the lack of a recording and not because
        // the row is closed.
        QVERIFY(!row->audioPanel()->isVisible());
    }

    void theBlocksOfAnEntry_data() {
        // The column wordTimed says whether the entry has a transcript section of its own. It is
        // compared with that section below, and no word timings are set in this test.
        QTest::addColumn<QString>("processed");
        QTest::addColumn<bool>("wordTimed");
        QTest::addColumn<QString>("processedTitle");
        // When the processed text equals the entry's text there is no point in showing it twice.
        // One block remains, with the title Transcription, and it is the processed one.
        QTest::newRow("processed text is the text") << "Done." << false << "Transcription";
        QTest::newRow("processed text differs") << "Done, tidied." << true << "Processed Output";
        QTest::newRow("no processed text") << "" << true << "";
    }
    void theBlocksOfAnEntry() {
        QFETCH(QString, processed);
        QFETCH(bool, wordTimed);
        QFETCH(QString, processedTitle);
        HistoryPaneRig rig;
        Entry e{"p1", "Done."};
        e.mode = "Smart Dictation";
        e.raw = "raw";
        e.processed = processed;
        e.context = "the context";
        rig.load({e});
        HistorySettingsView& pane = rig.shownPane();
        pane.toggleExpand(rig.item("p1")->id);
        TranscriptionItemView* row = rig.row("p1");
        QCOMPARE(row->transcriptSection() != nullptr, wordTimed);
        QCOMPARE(row->contextSection()->titleLabel()->text(), QString("Context"));
        // An entry without processed text has no such section; the comparison reads that as an
        // empty title.
        QCOMPARE(row->processedSection() ? row->processedSection()->titleLabel()->text() : QString(), processedTitle);
        // Each block copies its own text: the transcription block copies the entry's text.
        HistoryViewParts::CopyButton* copy =
            wordTimed ? row->transcriptCopyButton() : row->processedSection()->copyButton();
        copy->click();
        QCOMPARE(rig.pasteboard.string(), std::optional<QString>("Done."));
        // The pasteboard is cleared before the new text is set, so nothing of the earlier content
        // is left beside it.
        QCOMPARE(rig.pasteboard.log.first(), QString("clear"));
        row->contextSection()->copyButton()->click();
        QCOMPARE(rig.pasteboard.string(), std::optional<QString>("the context"));
    }

    // Two presses a second apart: "Copied" until 2 s after the second press.
    void copyReadsCopiedFor2Seconds() {
        HistoryPaneRig rig;
        rig.load({{"c1", "copy me"}});
        HistorySettingsView& pane = rig.shownPane();
        pane.toggleExpand(rig.item("c1")->id);
        HistoryViewParts::CopyButton* copy = rig.row("c1")->transcriptCopyButton();
        copy->click();
        QCOMPARE(copy->text(), QString("Copied"));
        rig.env.clock.advance(1000);
        // The second press comes at 1 s and starts the 2 s again. At 2 s, when the first press
        // alone would have ended, the button still reads Copied, and at 3 s it goes back to Copy.
        copy->click();
        rig.env.clock.advance(1000);
        QCOMPARE(copy->text(), QString("Copied"));
        rig.env.clock.advance(1000);
        QCOMPARE(copy->text(), QString("Copy"));
        // A press counts even while the button reads Copied: the text went to the pasteboard
        // twice.
        QCOMPARE(rig.pasteboard.log.count(QString("setString copy me")), 2);
    }

    // The highlight and the elapsed time follow the player's position, not the recorded duration.
    void playbackLightsTheWordBeingHeard() {
        HistoryPaneRig rig;
        Entry e{"w1", "one two three"};
        e.duration = 10;
        e.recording = "recording-w1.m4a";
        // Seven words of 1 s each, so the word at index i is heard from second i to i + 1.
        e.words = timed({"zero", "one", "two", "three", "four", "five", "six"}, 1.0);
        Entry other{"other", "another"};
        other.recording = "recording-o.m4a";
        rig.load({e, other});
        // The file is longer than the recorder's clock said: the player's position counts.
        rig.player.setDuration(*rig.item("w1")->audioFilePath, 12);
        HistorySettingsView& pane = rig.shownPane();
        TranscriptionItemView* row = rig.row("w1");
        // Whether the recording exists is found out after the row is shown, so the play button may
        // appear a little later.
        QTRY_VERIFY(row->headerPlayButton()->isVisible());
        pane.toggleExpand(row->item().id);
        QVERIFY(row->audioPanel()->isVisible());
        // Not playing: no word is lit, not even the one that starts at 0 s.
        QCOMPARE(row->transcript()->currentWords(), QList<int>{});
        QVERIFY(rig.play("w1"));
        QCOMPARE(row->headerPlayButton()->symbol(), QString("pause.circle"));
        rig.env.clock.advance(5000);
        QCOMPARE(row->elapsedText(), QString("0:05"));
        // The share is 5 of the player's 12 seconds. Using the recorded duration of 10 would give
        // one half.
        QCOMPARE(row->progressShown(), 5.0 / 12.0);
        // At 5 s the word that starts at 5 × 1.0 s is lit, index 5. Its neighbour ends at that
        // very moment and must not be lit too.
        QCOMPARE(row->transcript()->currentWords(), QList<int>{5});
        // Collapsing another row keeps it playing; collapsing this one stops it.
        pane.toggleExpand(rig.item("other")->id);
        // The second call closes the other row again. Only the collapse of the row that plays may
        // stop the playback.
        pane.toggleExpand(rig.item("other")->id);
        QVERIFY(rig.manager->isPlaying());
        pane.toggleExpand(row->item().id);
        QVERIFY(!rig.manager->isPlaying());
        // Stopping also sets the position back, so the row does not keep showing the 5 seconds
        // already played.
        QCOMPARE(row->state().playbackPosition, 0.0);
    }

    // A click on a word of an entry that does not play starts it and seeks 0.1 s later;
    // in the entry that plays it seeks at once.
    void clickingAWordSeeks() {
        HistoryPaneRig rig;
        Entry e{"s1", "hello world"};
        e.duration = 4;
        e.recording = "recording-s1.m4a";
        e.words = timed({"hello", "world"});
        rig.load({e});
        HistorySettingsView& pane = rig.shownPane();
        TranscriptionItemView* row = rig.row("s1");
        pane.toggleExpand(row->item().id);
        // The words need their final places before wordRects can say where to click.
        rig.settle();
        InteractiveTranscriptionView* transcript = row->transcript();
        // The click goes to the middle of the second word, which starts at 0.5 s with the default
        // length of timed.
        QTest::mouseClick(transcript, Qt::LeftButton, {}, transcript->wordRects().at(1).center().toPoint());
        QTRY_VERIFY(rig.manager->isPlaying());
        // Playback has begun at the start of the file; the seek still waits on the rig's clock.
        QCOMPARE(rig.manager->playbackPosition(), 0.0);
        rig.env.clock.advance(HistorySettingsView::kSeekAfterStartMs);
        // The position is exactly the word's start, so the seek replaces the 0.1 s that had been
        // played meanwhile.
        QCOMPARE(rig.manager->playbackPosition(), 0.5);
        QCOMPARE(transcript->currentWords(), QList<int>{1});
        QTest::mouseClick(transcript, Qt::LeftButton, {}, transcript->wordRects().at(0).center().toPoint());
        // No clock time passes between this click and the check, so the seek within a playing
        // entry cannot have waited for the delay.
        QCOMPARE(rig.manager->playbackPosition(), 0.0);
    }

    // The delayed seek acts only while its entry is still the one playing.
    void aLateSeekLeavesAnotherEntryAlone() {
        HistoryPaneRig rig;
        Entry a{"a1", "alpha beta"}, b{"b1", "gamma"};
        a.duration = b.duration = 4;
        a.recording = "recording-a.m4a";
        b.recording = "recording-b.m4a";
        a.words = timed({"alpha", "beta"}, 1.0);
        rig.load({a, b});
        HistorySettingsView& pane = rig.shownPane();
        // This starts a1 and leaves a seek to 1.0 s waiting for the delay.
        pane.seek(rig.item("a1")->id, 1.0);
        QTRY_VERIFY(rig.manager->isPlaying());
        // The other entry takes over before the delay has passed. The waiting seek now belongs to
        // an entry that no longer plays.
        QVERIFY(rig.play("b1"));
        QTRY_COMPARE(rig.manager->currentlyPlayingItemID(), std::optional<QUuid>(rig.item("b1")->id));
        rig.env.clock.advance(HistorySettingsView::kSeekAfterStartMs);
        // The 0.1 s is simply what b1 has played during the delay. A position of 1.0 would mean
        // that the seek meant for a1 had moved it.
        QCOMPARE(rig.manager->playbackPosition(), 0.1);
    }

    void deletingThePlayingEntryStopsIt() {
        HistoryPaneRig rig;
        Entry e{"d1", "to delete"};
        e.duration = 4;
        e.recording = "recording-d1.m4a";
        rig.load({e, {"d2", "stays"}});
        HistorySettingsView& pane = rig.shownPane();
        QVERIFY(rig.play("d1"));
        rig.row("d1")->deleteButton()->click();
        // The playback has to end with the click itself. The row may follow later, when the pane
        // catches up with the store, which the next line waits for.
        QVERIFY(!rig.manager->isPlaying());
        QTRY_COMPARE(pane.rows().size(), 1);
    }

    // Another top-level window stops the playback; the pane's own menus do not.
    void anotherWindowStopsPlaybackAMenuDoesNot() {
        HistoryPaneRig rig;
        Entry e{"g1", "guarded", 8};
        e.recording = "recording-g1.m4a";
        rig.load({e});
        HistorySettingsView& pane = rig.shownPane();
        pane.activateWindow();
        // The pane has to be the active window first; otherwise opening the other window would
        // take nothing from it.
        QTRY_VERIFY(pane.isActiveWindow());
        QVERIFY(rig.play("g1"));
        pane.pageSizeMenu()->popup(pane.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(pane.pageSizeMenu()->isVisible());
        // Events caused by the opened menu are handled before the check, so a stop that came
        // through the event loop would be noticed.
        QApplication::processEvents();
        QVERIFY(rig.manager->isPlaying());
        pane.pageSizeMenu()->hide();
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!pane.isActiveWindow());
        // The wait is needed because losing the window's focus is reported through the event loop.
        QTRY_VERIFY(!rig.manager->isPlaying());
    }

    void leavingThePaneStopsPlaybackAndKeepsThePage() {
        HistoryPaneRig rig;
        Entry e{"l1", "leave"};
        e.duration = 4;
        e.recording = "recording-l1.m4a";
        QList<Entry> entries{e};
        // With the first entry that makes 15 records, and each one's text contains leave. The
        // search below therefore still has a second page to go to.
        for (int i = 0; i < 14; ++i) entries << Entry{QString("x%1").arg(i), "more leave"};
        TranscriptionHistoryManager& history = rig.load(entries);
        HistorySettingsView& pane = rig.shownPane();
        QVERIFY(rig.play("l1"));
        pane.hide();
        // Hiding the pane stops the sound at once, without a turn of the event loop.
        QVERIFY(!history.isPlaying());
        history.updateSearchText("leave");
        // The page is changed only after the search has been applied, so that page 2 is chosen
        // among the hits.
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        history.goToPage(2);
        HistorySettingsView& again = rig.shownPane();
        // The search text and the page are kept by the history and not by the pane, which is why
        // they are found again here although they were set while the pane was hidden. The expanded
        // rows are not carried over.
        QCOMPARE(again.searchField()->text(), QString("leave"));
        QCOMPARE(history.currentPage(), 2);
        QVERIFY(again.expandedSections().isEmpty());
    }

    void screens() {
        HistoryPaneRig rig;
        QList<Entry> entries;
        Entry playing{"a7f3", "Let us meet tomorrow at ten to go over the quarterly numbers and the launch plan"};
        playing.duration = 6;
        playing.recording = "recording-a7f3.m4a";
        // Sixteen words of 0.35 s end at 5.6 s, within the 6 s of the recording.
        playing.words = timed(playing.text.split(' '), 0.35);
        entries << playing;
        Entry processed{"b21c", "Please send the revised contract to the legal team by Friday."};
        processed.mode = "Smart Dictation";
        processed.context = "Email to Dana about the supplier contract";
        processed.processed = "Hi Dana, could you send the revised contract to the legal team by Friday? Thanks!";
        processed.minutesAgo = 42;
        entries << processed;
        Entry offline{"c9d0", "Remember to buy milk"};
        offline.status = "Failed";
        offline.offline = true;
        offline.successfulOffline = false;
        offline.minutesAgo = 90;
        entries << offline;
        entries << Entry{"d4e5", "שלום, מה שלומך היום?", 2.1, "Transcription", 180, "Hebrew"};
        entries << Entry{"e6f7", "مرحبا بك في البرنامج", 1.8, "Translation", 300, "Arabic"};
        entries << Entry{"f8a9", "今天天气很好，我们去公园散步吧。", 2.4, "Transcription", 1500, "Chinese"};
        entries << Entry{"g0b1", "明日の会議は午後三時からです。", 2.2, "Transcription", 3000, "Japanese"};
        entries << Entry{"h2c3", "Short note", 0.8};
        // The repeated sentence gives a text that has to wrap over several lines at both window
        // sizes.
        entries << Entry{"i4d5", QString("A longer dictation about the garden, the weather and the neighbours ").repeated(3),
                         48, "Action"};
        entries << Entry{"j6e7", "Open the calendar", 1.2, "Action"};
        entries << Entry{"k8f9", "Search for flights to Lisbon", 1.9, "Search"};
        TranscriptionHistoryManager& history = rig.load(entries);
        history.addPendingItem("p0q1", TranscriptionMode::transcription, QString(), 3.2);
        // Eleven loaded entries and the pending one make 12, which explains the texts 1-10 of 12
        // and Page 1 of 2 expected in the pictures.
        QTRY_COMPARE(history.filteredItems().size(), 12);

        for (const QSize size : {QSize(800, 600), QSize(1200, 800)}) {
            std::unique_ptr<SettingsView> window = rig.settingsWindow(size);
            auto* pane = qobject_cast<HistorySettingsView*>(window->currentPane());
            QVERIFY(pane);
            // The play buttons depend on the search for the recordings, so the picture must wait
            // until it has ended.
            QTRY_VERIFY(!pane->isCheckingRecordings());
            rig.settle();
            TranscriptionItemView* row = nullptr;
            for (TranscriptionItemView* r : pane->rows())
                if (r->item().uid == "a7f3") row = r;
            // The row is looked up by uid, because the pending entry stands in the list as well.
            // Without it the lines below would use a null pointer.
            QVERIFY(row);
            pane->toggleExpand(row->item().id);
            for (TranscriptionItemView* r : pane->rows())
                if (r->item().uid == "b21c") pane->toggleExpand(r->item().id);
            pane->playPause(row->item().id);
            QTRY_VERIFY(history.isPlaying());
            // After 1.5 s the fifth word is being heard, since 1.5 / 0.35 is a little over 4. The
            // picture therefore shows a lit word in the middle of a line of text.
            rig.env.clock.advance(1500);
            QVERIFY(!row->transcript()->currentWords().isEmpty());
            // Laid out at its own height for its width, never squeezed.
            QCOMPARE(row->transcript()->height(), row->transcript()->heightForWidth(row->transcript()->width()));
            // The expanded rows are taller than the list's view, so the transcript is scrolled
            // into sight before the picture is taken.
            window->findChild<QScrollArea*>("historyList")->ensureWidgetVisible(row->transcript(), 0, 0);
            QApplication::processEvents();
            const QString name = QString("Pane%1x%2").arg(size.width()).arg(size.height());
            screen_shot::save(window.get(), "history", name);
            // The list takes the window's height, not a box of its own under an empty window.
            QCOMPARE(paneFitProblems(*window).join("; "), QString());
            // Each listed text has to be found readable in the window. An empty result means no
            // problem, and a failure prints the problems themselves.
            QCOMPARE(joined(screen_shot::problems(window.get(), {"12 Transcriptions", "Clear All", "Open in Window",
                                                                 "RECORDING", "1-10 of 12",
                                                                 "Page 1 of 2", "10 per page"})),
                     QString());
            QCOMPARE(joined(screen_shot::styleProblems(pane)), QString());
            QVERIFY(!row->transcript()->hasMissingGlyphs());
            // Further down: the entry with its context and processed output.
            for (TranscriptionItemView* r : pane->rows())
                if (r->item().uid == "b21c")
                    window->findChild<QScrollArea*>("historyList")->ensureWidgetVisible(r->processedSection(), 0, 0);
            QApplication::processEvents();
            screen_shot::save(window.get(), "history", name + "Context");
            QCOMPARE(joined(screen_shot::problems(window.get(), {"Context", "Processed Output",
                                                                 "Email to Dana about the supplier contract"})),
                     QString());
            // The history outlives the window of this pass. Playback is ended here, so that
            // playPause starts the entry again at the next size.
            history.stopPlayback();
        }
        // Hebrew, Arabic, Chinese and Japanese texts, expanded, each scrolled into view.
        std::unique_ptr<SettingsView> window = rig.settingsWindow({1200, 800});
        auto* pane = qobject_cast<HistorySettingsView*>(window->currentPane());
        const QStringList scripts{"d4e5", "e6f7", "f8a9", "g0b1"};
        // Only the rows in the four scripts are opened, and all of them before the layout settles,
        // so that later scrolling works with final heights.
        for (TranscriptionItemView* r : pane->rows())
            if (scripts.contains(r->item().uid)) pane->toggleExpand(r->item().id);
        rig.settle();
        for (TranscriptionItemView* r : pane->rows()) {
            if (!scripts.contains(r->item().uid)) continue;
            window->findChild<QScrollArea*>("historyList")->ensureWidgetVisible(r, 0, 0);
            QApplication::processEvents();
            // The entry's own text is looked up in the window, so a script that cannot be drawn
            // properly is reported for its own row.
            QCOMPARE(screen_shot::problemWith(window.get(), r->item().text), QString());
            if (r->item().uid == "e6f7") screen_shot::save(window.get(), "history", "PaneScripts");
        }
    }

    void screensOfStates() {
        {
            // Each state has a rig and a window of its own in a separate block, so no search, page
            // or record carries over to the next picture.
            HistoryPaneRig rig;
            rig.loadPlain(0);
            std::unique_ptr<SettingsView> window = rig.settingsWindow({800, 600});
            QApplication::processEvents();
            screen_shot::save(window.get(), "history", "PaneEmpty");
            QCOMPARE(joined(screen_shot::problems(window.get(), {"No transcriptions yet",
                                                                 "Your transcription history will appear here"})),
                     QString());
        }
        {
            HistoryPaneRig rig;
            TranscriptionHistoryManager& history = rig.loadPlain(4);
            // The search is set on the history before the window exists, so the pane has to open
            // directly in the state without results.
            history.updateSearchText("zebra");
            rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
            QTRY_VERIFY(history.filteredItems().isEmpty());
            std::unique_ptr<SettingsView> window = rig.settingsWindow({800, 600});
            QApplication::processEvents();
            screen_shot::save(window.get(), "history", "PaneNoResults");
            // The count still reads 4 and Clear All is still offered, because the search hides the
            // records without removing them.
            QCOMPARE(joined(screen_shot::problems(window.get(), {"No results found", "Try a different search term",
                                                                 "4 Transcriptions", "Clear All"})),
                     QString());
        }
        {
            HistoryPaneRig rig;
            TranscriptionHistoryManager& history = rig.loadPlain(25);
            history.goToPage(3);
            std::unique_ptr<SettingsView> window = rig.settingsWindow({800, 600});
            QApplication::processEvents();
            screen_shot::save(window.get(), "history", "PanePage3of3");
            QCOMPARE(joined(screen_shot::problems(window.get(), {"21-25 of 25", "Page 3 of 3", "10 per page"})),
                     QString());
        }
        {
            // Failed entries: the mark, the error and, where the recording is kept, Retry.
            HistoryPaneRig rig;
            // This entry has a recording and can be tried again. The next one has none, so it
            // shows its error alone.
            Entry kept{"f1a2", "[Processing...]", 3.1};
            kept.status = "Failed";
            kept.error = "The network connection was lost.";
            kept.recording = "recording-f1a2.m4a";
            Entry gone{"f3b4", "[Processing...]", 1.2, "Transcription", 40};
            gone.status = "Failed";
            gone.error = "Transcription interrupted (app restart)";
            rig.load({kept, gone, {"c5d6", "Fine words that were transcribed", 2.0, "Transcription", 90}});
            std::unique_ptr<SettingsView> window = rig.settingsWindow({800, 600});
            auto* pane = qobject_cast<HistorySettingsView*>(window->currentPane());
            QVERIFY(pane);
            // Retry is offered only where the recording was found, so the picture has to wait for
            // that search to end.
            QTRY_VERIFY(!pane->isCheckingRecordings());
            rig.settle();
            QApplication::processEvents();
            screen_shot::save(window.get(), "history", "PaneFailed");
            QCOMPARE(joined(screen_shot::problems(window.get(), {"The network connection was lost.",
                                                                 "Transcription interrupted (app restart)",
                                                                 "Retry"})),
                     QString());
            QCOMPARE(joined(screen_shot::styleProblems(pane)), QString());
            // The placeholder is still the stored text of both failed entries, but the rows must
            // show the error in its place.
            QVERIFY(!screen_shot::holderOf(window.get(), "[Processing...]"));
        }
    }

    // A stored history that is no list is kept aside by the store; the page says so,
    // and where, the first time it is opened, and never again for the same value.
    void damagedHistoryIsToldOnceWithWhereItWasKept() {
        HistoryPaneRig rig;
        LogCapture logs;
        // A string in place of the list cannot be read as records, so the load moves it to the key
        // for unreadable values.
        rig.env.defaults->set(TranscriptionHistoryManager::kHistoryKey, QStringLiteral("not a list of records"));
        rig.openLoaded();
        QVERIFY(rig.env.defaults->containsStored(TranscriptionHistoryManager::kUnreadableKey));
        HistorySettingsView& pane = rig.shownPane();
        QLabel* notice = pane.unreadableNotice();
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().startsWith("Older history records could not be read."));
        // The notice gives the path in the platform's own form and the key by name, so the user
        // can find the kept data.
        QVERIFY(notice->text().contains(QDir::toNativeSeparators(rig.env.defaults->filePath())));
        QVERIFY(notice->text().contains("“TranscriptionHistory.unreadable”"));
        QVERIFY(logs.anyStartsWith("⚠️ History: told the user that older records could not be read"));
        pane.hide();
        pane.show();
        rig.settle();
        // Showing the same pane again must not repeat the notice: being shown once is enough for
        // it to count as told.
        QVERIFY(!notice->isVisible());
        // A new start's pane: told already.
        HistorySettingsView& again = rig.shownPane();
        // What was told is remembered outside the first pane, or this one would show the notice
        // again.
        QVERIFY(!again.unreadableNotice()->isVisible());
    }

    void anIntactHistoryHasNoNotice() {
        HistoryPaneRig rig;
        rig.loadPlain(2);
        // The label exists in each pane, so its visibility is what has to be checked.
        QVERIFY(!rig.shownPane().unreadableNotice()->isVisible());
    }
};

WT_TEST(TestHistoryPane)
#include "TestHistoryPane.moc"
