// The history window on the real store: cards, the detail that follows the store's
// record, copy, delete and clear, the playback guard, and the retry of a failed
// recording against the stand-in service.
#include "../transcription/NetRig.h"
#include "HistoryPaneRig.h"

#include "app/MessageBoxAlertPresenter.h"
#include "history/HistoryItemCard.h"
#include "history/HistoryRetry.h"
#include "history/HistoryViewParts.h"
#include "history/HistoryWindowController.h"
#include "history/TranscriptionDetailView.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>

using Entry = HistoryPaneRig::Entry;
using localservice::ScriptedReply;

namespace {
// Joins a list of findings into one string, so that a failed comparison prints all of them at
// once. No findings give an empty string.
QString joined(const QStringList& list) { return list.join(QStringLiteral("; ")); }

// The stand-in service first (its own settings), then the store's rig, whose
// platform is the one installed while the test runs.
struct WindowRig {
    NetRig net;
    HistoryPaneRig history;

    // The view gets plain pointers and owns none of these objects, so the rig must outlive the
    // window. The manager is read at the time of the call: load the records first, then build the
    // window.
    HistoryView::Dependencies dependencies() {
        HistoryView::Dependencies d;
        d.history = history.manager.get();
        d.transcription = &net.client();
        d.alerts = &history.alerts;
        d.pasteboard = &history.pasteboard;
        d.notifications = &history.notifications;
        d.clock = &history.env.clock;
        return d;
    }
    // Widgets report isVisible() as false until their window is shown, so the window is shown and
    // its first events are run before it is handed out. Declare the result after the rig, so that
    // it is destroyed first.
    std::unique_ptr<HistoryWindow> window(QSize size = {1000, 650}) {
        auto w = std::make_unique<HistoryWindow>(dependencies());
        w->resize(size);
        w->show();
        QApplication::processEvents();
        return w;
    }
};

Entry failedWithRecording(const QString& uid, WindowRig& rig) {
    // The text is still the placeholder of a pending item, because a failure sets the status and
    // the error but not the text.
    Entry e{uid, "[Processing...]", 3};
    e.status = "Failed";
    e.error = "The network connection was lost.";
    // The recording is what makes a retry possible. Its name contains the uid, so two failed
    // entries do not share a file.
    e.recording = "recording-" + uid + ".m4a";
    (void)rig;
    return e;
}
}  // namespace

// Tests fill the store through the rig, then open a window or pane on it and press its real
// buttons. Changes of the store reach the widgets through the event loop, which is why many checks
// wait with QTRY instead of comparing at once.
class TestHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    // Some labels contain formatted numbers, such as "8.0s", so the locale is fixed to make them
    // the same on every machine. The default locale belongs to the whole process, so
    // cleanupTestCase puts the system's back.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void theDetailFollowsTheSelectedRecord() {
        WindowRig rig;
        rig.history.load({{"u1", "first"}, {"u2", "second"}});
        auto window = rig.window();
        HistoryView* view = window->view();
        QCOMPARE(window->windowTitle(), QString("Wispertail History"));
        QVERIFY(window->minimumWidth() >= 900 && window->minimumHeight() >= 600);
        QCOMPARE(view->cards().size(), 2);
        QVERIFY(view->placeholder()->isVisible());
        // Cards are looked up by the record's id, so the test does not depend on where a record
        // stands in the list.
        HistoryItemCard* card = view->cardFor(rig.history.item("u2")->id);
        // A real click goes through the card's own mouse handling, which calling select() would
        // bypass.
        QTest::mouseClick(card, Qt::LeftButton);
        QVERIFY(card->isSelected());
        QVERIFY(view->detail()->isVisible());
        QCOMPARE(view->detail()->item().text, QString("second"));
        // A change of the record shows at once.
        rig.history.manager->markAsSuccessful(rig.history.item("u2")->id, "second, corrected");
        QTRY_COMPARE(view->detail()->item().text, QString("second, corrected"));
        // Deleting another card keeps the selection; deleting the selected one empties the detail.
        view->cardFor(rig.history.item("u1")->id)->deleteButton()->click();
        // The card leaves with the next refresh of the list, not during the click, so the count
        // has to be waited for.
        QTRY_COMPARE(view->cards().size(), 1);
        QVERIFY(view->selectedItem());
        view->cards().first()->deleteButton()->click();
        // Checked without waiting: the selection and the detail are emptied during the click
        // itself, while the empty state below arrives with the list's refresh.
        QVERIFY(!view->selectedItem());
        QVERIFY(view->placeholder()->isVisible());
        QTRY_VERIFY(view->emptyState()->isVisible());
        QCOMPARE(view->emptyTitle()->text(), QString("No transcriptions yet"));
        QVERIFY(!view->clearAllButton()->isVisible());
    }

    void copyTakesTheRawTranscription_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("copied");
        QTest::newRow("processing copies the raw text") << "Smart Dictation" << "raw";
        QTest::newRow("transcription copies the raw text") << "Transcription" << "raw";
        // This record has a raw text as well, but for a translation that is not what the user
        // wants, so the final text is copied.
        QTest::newRow("translation copies the text") << "Translation" << "Done.";
    }
    void copyTakesTheRawTranscription() {
        QFETCH(QString, mode);
        QFETCH(QString, copied);
        WindowRig rig;
        // The final text and the raw text differ, so the pasteboard shows which of the two was
        // taken.
        Entry e{"p1", "Done.", 2, mode};
        e.raw = "raw";
        rig.history.load({e});
        auto window = rig.window();
        window->view()->select(rig.history.item("p1")->id);
        window->view()->detail()->copyButton()->click();
        QCOMPARE(rig.history.pasteboard.string(), std::optional<QString>(copied));
        // The pasteboard must be cleared before the text is written; clearing it afterwards would
        // throw the copy away.
        QCOMPARE(rig.history.pasteboard.log.first(), QString("clear"));
    }

    void pagesOfCards() {
        WindowRig rig;
        // At 10 cards a page, 25 records make pages of 10, 10 and 5.
        rig.history.loadPlain(25);
        auto window = rig.window();
        HistoryView* view = window->view();
        QCOMPARE(view->cards().size(), 10);
        QVERIFY(view->paginationBar()->isVisible());
        QCOMPARE(view->pageInfoLabel()->text(), QString("1-10 of 25"));
        QVERIFY(!view->previousButton()->isEnabled());
        // Two clicks lead to the third and last page, with records 21 to 25, where the next button
        // has nothing left to do.
        view->nextButton()->click();
        view->nextButton()->click();
        QCOMPARE(view->cards().size(), 5);
        QVERIFY(!view->nextButton()->isEnabled());
        QStringList sizes;
        for (QAction* a : view->pageSizeMenu()->actions()) sizes << a->text();
        QCOMPARE(sizes, (QStringList{"10 items", "20 items", "30 items", "40 items", "50 items", "100 items",
                                     "500 items"}));
        // Index 2 is "30 items", which holds all 25 records. The page has to return to 1, because
        // page 3 no longer exists at this size.
        view->pageSizeMenu()->actions().at(2)->trigger();
        QCOMPARE(rig.history.manager->currentPage(), 1);
        QVERIFY(!view->paginationBar()->isVisible());  // one page of 30
    }

    // The cards follow the store once per turn of the event loop, keeping the cards of
    // records still on the page; a closed window, kept hidden, catches up when opened.
    void theCardsFollowChangesWhileShown() {
        WindowRig rig;
        TranscriptionHistoryManager& history = rig.history.loadPlain(25);
        auto window = rig.window();
        HistoryView* view = window->view();
        // Makes two changes to the store, the pending item and its completion, without letting the
        // event loop run in between.
        const auto dictate = [&history](const QString& uid) {
            history.addPendingItem(uid, TranscriptionMode::transcription, "/tmp/" + uid + ".wav", 1);
            history.updateItemStatus(uid, HistoryItemStatus::completed, {.text = "text of " + uid});
        };
        // Runs the queued work, so that a refresh waiting for the event loop has happened before
        // the next check.
        const auto settle = [] {
            QVERIFY(testing_support::drainPostedEvents());
        };
        // Holds the card pointers themselves, so that the later comparison tells reused widgets
        // from new ones showing the same records.
        const QList<HistoryItemCard*> before = view->cards();
        int updates = view->listUpdates();
        // Two dictations make four changes in one turn of the event loop, and they must cost one
        // update of the list.
        dictate("N1");
        dictate("N2");
        settle();
        QCOMPARE(view->listUpdates(), updates + 1);
        QCOMPARE(view->cards().size(), 10);
        QCOMPARE(view->cards().first()->item().uid, QString("N2"));
        // N2 and N1 take the first two places, so the former cards 1 to 8 follow as the very same
        // objects and the former 9 and 10 leave the page.
        QVERIFY(view->cards().mid(2) == before.mid(0, 8));

        window->hide();
        updates = view->listUpdates();
        // Both the page and the records change while the window is hidden, and neither may update
        // the list until it is shown.
        history.nextPage();
        dictate("N3");
        settle();
        QCOMPARE(view->listUpdates(), updates);
        window->show();
        settle();
        QCOMPARE(view->listUpdates(), updates + 1);
        // The 25 loaded records and N1 to N3 make 28, and the page turned while hidden is the
        // second one.
        QCOMPARE(view->pageInfoLabel()->text(), QString("11-20 of 28"));
        // N3, N2 and N1 take places 1 to 3 and U1 is fourth, so place 11, the first on this page,
        // belongs to U8.
        QCOMPARE(view->cards().first()->item().uid, QString("U8"));
    }

    // While the user works in another window the cards follow the store a moment later
    // (a dictation's text is being pasted just then), once for the whole burst.
    void inTheBackgroundTheCardsFollowAMomentLater() {
        WindowRig rig;
        TranscriptionHistoryManager& history = rig.history.loadPlain(25);
        auto window = rig.window();
        HistoryView* view = window->view();
        QWidget other;
        other.show();
        other.activateWindow();
        // The window system hands over the activation asynchronously. Changes made before that
        // would still be treated as happening in the active window.
        QTRY_VERIFY(!window->isActiveWindow());
        // Read after the switch, so that an update caused by losing the activation is not counted.
        const int updates = view->listUpdates();
        for (const QString uid : {"N1", "N2"}) {
            history.addPendingItem(uid, TranscriptionMode::transcription, "/tmp/" + uid + ".wav", 1);
            history.updateItemStatus(uid, HistoryItemStatus::completed, {.text = "text of " + uid});
        }
        QVERIFY(testing_support::drainPostedEvents());
        // Draining the event loop would be enough for an active window. Here nothing may have
        // changed yet, because the refresh waits on the clock.
        QCOMPARE(view->listUpdates(), updates);
        QCOMPARE(view->cards().first()->item().uid, QString("U1"));
        // Advancing by exactly the delay makes the refresh due, and the drain lets it run. The
        // four changes again cost one update.
        rig.history.env.clock.advance(ViewRefresh::kBackgroundDelayMs);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(view->listUpdates(), updates + 1);
        QCOMPARE(view->cards().first()->item().uid, QString("N2"));
    }

    // A record whose recording was removed keeps its player, disabled, saying why; one
    // whose recording is there plays.
    void aRemovedRecordingCannotBePlayed() {
        WindowRig rig;
        Entry gone{"gone", "its recording was removed", 4};
        gone.recording = "recording-gone.m4a";
        Entry kept{"kept", "its recording is there", 4};
        kept.recording = "recording-kept.m4a";
        rig.history.load({gone, kept});
        // Removed after loading, because loading clears the path of a record whose file is
        // missing. This way the record still names a recording that is gone.
        QVERIFY(QFile::remove(*rig.history.item("gone")->audioFilePath));
        auto window = rig.window();
        HistoryView* view = window->view();
        TranscriptionDetailView* detail = view->detail();
        view->select(rig.history.item("gone")->id);
        // The state of the file may reach the player after the selection does, so the test waits
        // for it here and again for the other record.
        QTRY_VERIFY(!detail->playButton()->isEnabled());
        QVERIFY(detail->recordingNote()->isVisible());
        QCOMPARE(detail->recordingNote()->text(), TranscriptionDetailView::kRecordingRemoved);
        QCOMPARE(detail->playButton()->toolTip(), TranscriptionDetailView::kRecordingRemoved);
        // Going on to a record with its file present shows that the disabled button and the note
        // do not stick to the view.
        view->select(rig.history.item("kept")->id);
        QTRY_VERIFY(detail->playButton()->isEnabled());
        QVERIFY(!detail->recordingNote()->isVisible());
        detail->playButton()->click();
        QTRY_VERIFY(rig.history.manager->isPlaying());
        // Ends the playback before the rig and the window are taken down.
        rig.history.manager->stopPlayback();
    }

    // Deleting or clearing the record that plays stops it; the guard notification stops it too.
    void playbackEndsWithItsRecord_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("delete") << "delete";
        QTest::newRow("clear") << "clear";
        QTest::newRow("the window goes inactive") << "deactivate";
        // The counter-example: asking alone must not stop the playback, only a confirmed clear.
        QTest::newRow("clear cancelled keeps playing") << "clear cancelled";
    }
    void playbackEndsWithItsRecord() {
        QFETCH(QString, how);
        WindowRig rig;
        Entry e{"pl", "playing", 8};
        e.recording = "recording-pl.m4a";
        rig.history.load({e, {"other", "stays"}});
        auto window = rig.window();
        HistoryView* view = window->view();
        const QUuid id = rig.history.item("pl")->id;
        // The play button belongs to the detail, so the record has to be selected before it can be
        // pressed.
        view->select(id);
        view->detail()->playButton()->click();
        QTRY_VERIFY(rig.history.manager->isPlaying());
        // Playback time follows the test clock: 2000 ms show as "0:02", beside the record's length
        // of 8 seconds as "8.0s".
        rig.history.env.clock.advance(2000);
        QCOMPARE(view->detail()->timeLabel()->text(), QString("0:02 / 8.0s"));
        QVERIFY(view->detail()->isPlaying());
        if (how == "delete") {
            view->cardFor(id)->deleteButton()->click();
        } else if (how.startsWith("clear")) {
            // The answer is queued before the click, because the question is asked during it.
            // Index 0 confirms the clearing and index 1 cancels it.
            rig.history.alerts.answers.push_back(how == "clear" ? 0 : 1);
            view->clearAllButton()->click();
            QCOMPARE(rig.history.alerts.shown.last().title, QString("Clear All History?"));
        } else {
            QSignalSpy posted(&rig.history.notifications, &NotificationCenter::posted);
            // The window has to be active first. Without that, activating the other one would not
            // be a loss of activation and nothing would be posted.
            window->activateWindow();
            QTRY_VERIFY(window->isActiveWindow());
            QWidget other;
            other.show();
            other.activateWindow();
            QTRY_VERIFY(!window->isActiveWindow());
            // Only the guard's own posts count: a history write finishing meanwhile posts too.
            const auto stops = [&posted] {
                return std::count_if(posted.cbegin(), posted.cend(), [](const QList<QVariant>& args) {
                    return args.first().toString() == QLatin1String("StopHistoryPlayback");
                });
            };
            // Exactly one post is expected for one loss of activation.
            QTRY_COMPARE(stops(), 1);
        }
        QCOMPARE(rig.history.manager->isPlaying(), how == "clear cancelled");
    }

    void retry_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("completed");
        // The start of the expected error text; it stays unused in the row that succeeds.
        QTest::addColumn<QString>("shown");
        QTest::newRow("a reply completes the record")
            << 200 << QByteArray(R"({"success":true,"message":"fixed text","uid":"srv-9"})") << true << "";
        QTest::newRow("a 500 keeps it failed") << 500 << QByteArray(R"({"error":"Server exploded"})") << false
                                               << "API Error: ";
    }
    void retry() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, completed);
        QFETCH(QString, shown);
        WindowRig rig;
        rig.history.load({failedWithRecording("f1", rig), {"done", "fine"}});
        auto window = rig.window();
        HistoryView* view = window->view();
        const QUuid id = rig.history.item("f1")->id;
        // The same card is used to the end of the test. That holds because a refresh keeps the
        // cards of records still on the page.
        HistoryItemCard* card = view->cardFor(id);
        QVERIFY(card->retryButton()->isVisible());
        QVERIFY(!view->cardFor(rig.history.item("done")->id)->retryButton()->isVisible());
        ScriptedReply reply = ScriptedReply::json(status, body);
        // Holds the reply back, so that the checks right after the click meet a request still
        // under way.
        reply.delayMs = 300;
        rig.net.service.enqueue("POST", "/api/transcribe", reply);
        view->select(id);
        card->retryButton()->click();
        QVERIFY(card->isRetrying());
        QVERIFY(card->spinner()->isVisible());
        QVERIFY(!card->retryButton()->isEnabled());
        // The request goes through real sockets and runs in real time, hence a limit longer than
        // the default one.
        QTRY_VERIFY_WITH_TIMEOUT(!card->isRetrying(), 10000);
        // A copy, so that later refreshes cannot change the values being compared.
        const TranscriptionHistoryItem after = *view->selectedItem();
        // The attempt counts whether it succeeds or fails.
        QCOMPARE(after.retryCount, qint64(1));
        // One click sends one request, and a 500 is not followed by a second try on its own.
        QCOMPARE(rig.net.service.requests("POST", "/api/transcribe").size(), 1);
        if (completed) {
            QCOMPARE(after.status, HistoryItemStatus::completed);
            QCOMPARE(after.text, QString("fixed text"));
            QCOMPARE(after.apiUID, std::optional<QString>("srv-9"));
            // The record is already completed here, but the card's labels follow with the next
            // refresh.
            QTRY_COMPARE(card->statusLabel()->text(), QString("Completed"));
            QVERIFY(!card->retryButton()->isVisible());
            QTRY_COMPARE(view->detail()->item().text, QString("fixed text"));
            QCOMPARE(card->retriesLabel()->text(), QString("Retries: 1"));
        } else {
            QCOMPARE(after.status, HistoryItemStatus::failed);
            // Only the start is compared, and the full text is printed if it does not match.
            QVERIFY2(card->retryError().startsWith(shown), qPrintable(card->retryError()));
            QVERIFY(card->retryButton()->isEnabled());
        }
    }

    // A failed record's card says why it failed, not that it is still working, and
    // its detail offers no placeholder to copy.
    void aFailedCardShowsItsErrorNotThePlaceholder() {
        WindowRig rig;
        rig.history.load({failedWithRecording("f1", rig), {"done", "fine"}});
        auto window = rig.window();
        HistoryView* view = window->view();
        const QUuid id = rig.history.item("f1")->id;
        HistoryItemCard* card = view->cardFor(id);
        QCOMPARE(card->statusLabel()->text(), QString("Failed"));
        // The record's text is still "[Processing...]", which would claim that work is going on,
        // so the label is hidden in favour of the error.
        QVERIFY(!card->textLabel()->isVisible());
        QVERIFY(card->failureLabel()->isVisible());
        QCOMPARE(card->failureLabel()->text(), QString("The network connection was lost."));
        QVERIFY(card->retryButton()->isVisible());
        HistoryItemCard* done = view->cardFor(rig.history.item("done")->id);
        QVERIFY(done->textLabel()->isVisible());
        QVERIFY(!done->failureLabel()->isVisible());

        view->select(id);
        QApplication::processEvents();
        QVERIFY(!view->detail()->copyButton()->isVisible());
        // Copying can be asked for without the button, so hiding the button is not enough: the
        // view itself has to refuse. The log must stay empty, which means that not even a clear
        // happened.
        view->copySelected();
        QVERIFY(rig.history.pasteboard.log.isEmpty());
        // Looks through all labels of the detail, so the placeholder cannot turn up in a section
        // this test does not know about.
        for (QLabel* shown : view->detail()->findChildren<QLabel*>())
            QVERIFY2(!shown->isVisible() || !shown->text().contains("[Processing...]"), qPrintable(shown->text()));
        // Selecting a completed record brings the button back, so it was hidden for that record
        // and not for good.
        view->select(rig.history.item("done")->id);
        QApplication::processEvents();
        QVERIFY(view->detail()->copyButton()->isVisible());
    }

    // The History pane's failed entry: its mark, its error and a Retry, which sends
    // the recording again and completes the entry or says why not.
    void thePaneRetriesAFailedEntry_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("completed");
        QTest::newRow("a reply with text completes it")
            << 200 << QByteArray(R"({"success":true,"message":"fixed text","uid":"srv-9"})") << true;
        QTest::newRow("a 500 keeps it failed") << 500 << QByteArray(R"({"error":"Server exploded"})") << false;
    }
    void thePaneRetriesAFailedEntry() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, completed);
        WindowRig rig;
        // Failed like f1 but without a recording, which is the one thing that decides whether
        // Retry is offered.
        Entry noRecording{"f2", "[Processing...]"};
        noRecording.status = "Failed";
        noRecording.error = "Processing timed out";
        rig.history.load({failedWithRecording("f1", rig), noRecording, {"done", "fine"}});
        HistorySettingsView::Dependencies d = rig.history.paneDependencies();
        d.transcription = &rig.net.client();
        HistorySettingsView pane(d);
        pane.resize(600, 700);
        pane.show();
        QTRY_COMPARE(pane.rows().size(), 3);
        const QUuid id = rig.history.item("f1")->id;
        TranscriptionItemView* row = pane.rowFor(id);
        TranscriptionItemView* bare = pane.rowFor(rig.history.item("f2")->id);
        TranscriptionItemView* fine = pane.rowFor(rig.history.item("done")->id);
        // The symbol depends on the status alone: both failed rows carry it, with or without a
        // recording, and the completed row has none.
        QCOMPARE(row->statusSymbol(), QString("xmark.circle.fill"));
        QCOMPARE(bare->statusSymbol(), QString("xmark.circle.fill"));
        QCOMPARE(fine->statusSymbol(), QString());
        QVERIFY(row->failureLabel()->isVisible());
        QCOMPARE(row->failureLabel()->text(), QString("The network connection was lost."));
        QCOMPARE(bare->failureLabel()->text(), QString("Processing timed out"));
        QVERIFY(row->retryButton()->isVisible());
        QVERIFY(!bare->retryButton()->isVisible());  // nothing to send again
        QVERIFY(!fine->failureRow()->isVisible());
        // Expanded, it shows no placeholder to copy.
        pane.toggleExpand(row->item().id);
        QVERIFY(!row->transcriptSection());

        ScriptedReply reply = ScriptedReply::json(status, body);
        reply.delayMs = 300;
        rig.net.service.enqueue("POST", "/api/transcribe", reply);
        row->retryButton()->click();
        // The button is disabled during the click itself, so a second press cannot send the
        // recording twice.
        QVERIFY(!row->retryButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(rig.net.service.requests("POST", "/api/transcribe").size(), 1, 10000);
        if (completed) {
            // The result renames the record after the service's id.
            QTRY_VERIFY_WITH_TIMEOUT(rig.history.item("srv-9"), 10000);
            QCOMPARE(rig.history.item("srv-9")->status, HistoryItemStatus::completed);
            // The uid changed from "f1" to "srv-9" but the id did not. Code that has to find a
            // record again after a retry must hold on to the id.
            QCOMPARE(rig.history.item("srv-9")->id, id);
            // The row is asked for anew, since a refresh may have replaced the earlier one, and
            // tested for null before use in case it is missing for a moment.
            QTRY_VERIFY(pane.rowFor(id) && !pane.rowFor(id)->failureRow()->isVisible());
            QCOMPARE(pane.rowFor(id)->statusSymbol(), QString());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(pane.rowFor(id)->retryErrorLabel()->isVisible(), 10000);
            TranscriptionItemView* after = pane.rowFor(id);
            QVERIFY2(after->retryErrorLabel()->text().startsWith("API Error: "),
                     qPrintable(after->retryErrorLabel()->text()));
            QVERIFY(after->retryButton()->isEnabled());
            // A failed retry does not rename the record: it is still found as "f1", with one
            // attempt counted.
            QCOMPARE(rig.history.item("f1")->status, HistoryItemStatus::failed);
            QCOMPARE(rig.history.item("f1")->retryCount, qint64(1));
        }
        // A retry brings its text into the history and nowhere else, so the pasteboard stays
        // untouched in both rows.
        QVERIFY(rig.history.pasteboard.log.isEmpty());
    }

    // A record names its recording as stored text: a retry reads and sends only a
    // file inside the recordings folder (links resolved), and says so otherwise.
    void retryRefusesFilesOutsideTheRecordings_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a system file") << "absolute";
        QTest::newRow("climbing out with ..") << "dotdot";
        QTest::newRow("a link inside to a file elsewhere") << "link-out";
    }
    void retryRefusesFilesOutsideTheRecordings() {
        QFETCH(QString, kind);
        WindowRig rig;
        const QString folder = rig.history.recordings.recordingsDirectory();
        // The folder has to exist before the file system can resolve a path that climbs out of it
        // or a link placed inside it.
        QVERIFY(QDir().mkpath(folder));
        QString path;
        if (kind == "absolute") path = "/etc/passwd";
        if (kind == "dotdot") {
            // The file lies in the parent folder, while the path built below begins with the
            // recordings folder. Comparing the beginning of the text would accept it; the resolved
            // path shows where it leads.
            rig.history.makeFile("private.wav", QFileInfo(folder).absolutePath());
            path = folder + "/../private.wav";
        }
        if (kind == "link-out") {
            // Here the link's own path really is inside the folder, so only following it to its
            // target reveals the file elsewhere.
            const QString target = rig.history.makeFile("private.txt", rig.history.outside.path());
            path = QDir(folder).filePath("recording-link.wav");
            QVERIFY(QFile::link(target, path));
        }
        // All three files must exist. Otherwise loading would drop the path and the refusal could
        // not be told from a missing file.
        QVERIFY(QFileInfo::exists(path));
        // The record is written as JSON with the path as it stands, since the path is the thing
        // under test.
        QJsonObject record = HistoryRig::record("f1", "Failed", path);
        rig.history.store(QJsonArray{record});
        rig.history.openLoaded();
        auto window = rig.window();
        HistoryItemCard* card = window->view()->cardFor(rig.history.item("f1")->id);
        // Retry is offered because the record names a file. Where that file lies is decided when
        // the button is pressed.
        QVERIFY(card->retryButton()->isVisible());
        card->retryButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!card->isRetrying(), 10000);
        QCOMPARE(card->retryError(), HistoryRetry::kNotARecording);
        QVERIFY(card->retryButton()->isEnabled());
        const TranscriptionHistoryItem after = *rig.history.item("f1");
        QCOMPARE(after.status, HistoryItemStatus::failed);
        // A refusal does not count as an attempt, unlike an error from the service, which raises
        // the count to 1.
        QCOMPARE(after.retryCount, qint64(0));
        // The deciding check: the content of the file never left the program.
        QVERIFY(rig.net.service.requests("POST", "/api/transcribe").isEmpty());
    }

    void screens() {
        WindowRig rig;
        Entry processed{"b21c", "Please send the revised contract to the legal team by Friday.", 4.2, "Smart Dictation"};
        processed.context = "Email to Dana about the supplier contract";
        processed.processed = "Hi Dana, could you send the revised contract to the legal team by Friday? Thanks!";
        processed.raw = "please send the revised contract to legal by friday";
        processed.recording = "recording-b21c.m4a";
        // Besides the selected and the failed record, the page shows right-to-left Arabic and
        // Chinese without spaces, which put the layout and the line breaks to the test.
        QList<Entry> entries{processed, failedWithRecording("f9e8", rig),
                             {"c3d4", "Open the calendar for next week", 1.4, "Action", 30},
                             {"d5e6", "مرحبا بك في البرنامج", 1.8, "Translation", 90, "Arabic"},
                             {"e7f8", "今天天气很好，我们去公园散步吧。", 2.4, "Transcription", 200, "Chinese"}};
        // Eight more records bring the total to 13, which fills a page of 10 and begins a second
        // one. The texts "1-10 of 13" and "Page 1 of 2" below depend on this number.
        for (int i = 0; i < 8; ++i) entries << Entry{QString("z%1").arg(i), QString("Older note number %1").arg(i), 1.0,
                                                     "Transcription", 2000.0 + i * 60};
        rig.history.load(entries);
        auto window = rig.window();
        HistoryView* view = window->view();
        view->select(rig.history.item("b21c")->id);
        // The retry is made to fail, so that the picture also contains a card with a retry error.
        rig.net.service.enqueue("POST", "/api/transcribe", ScriptedReply::json(500, R"({"error":"Busy"})"));
        view->cardFor(rig.history.item("f9e8")->id)->retryButton()->click();
        // Waits for the end of the retry; otherwise the picture could catch the spinner instead of
        // the error.
        QTRY_VERIFY_WITH_TIMEOUT(!view->cardFor(rig.history.item("f9e8")->id)->isRetrying(), 10000);
        QApplication::processEvents();
        screen_shot::save(window.get(), "history", "Window");
        QCOMPARE(joined(screen_shot::problems(window.get(), {"History", "Clear All", "Retry", "Copy", "Context",
                                                            "Processed Output", "Raw Transcription", "Smart Dictation",
                                                            "1-10 of 13", "Page 1 of 2",
                                                            view->cardFor(rig.history.item("f9e8")->id)->retryError()})),
                 QString());
        QCOMPARE(joined(screen_shot::styleProblems(window.get())), QString());
        // A null id matches no record and so empties the selection, which brings up the
        // placeholder for the second picture.
        view->select(QUuid());
        QApplication::processEvents();
        screen_shot::save(window.get(), "history", "WindowNoSelection");
        QCOMPARE(joined(screen_shot::problems(window.get(), {"Select a transcription",
                                                            "Choose an item from the history to view details"})),
                 QString());
    }

    // Both confirmations as the program shows them.
    void confirmationScreens_data() {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("delete") << false;
        QTest::newRow("clear") << true;
    }
    void confirmationScreens() {
        QFETCH(bool, clearAll);
        HistoryPaneRig rig;
        rig.load({{"a1b2", "to be asked about"}});
        // Declared before the pane, which keeps a pointer to it, so that it is destroyed after the
        // pane. It takes the place of the scripted alerts, so a real message box opens.
        MessageBoxAlertPresenter presenter;
        HistorySettingsView::Dependencies d = rig.paneDependencies();
        d.alerts = &presenter;
        HistorySettingsView pane(d);
        pane.resize(600, 500);
        pane.show();
        // The click has to return while the question is still open. If the presenter blocked until
        // an answer came, the lines that look for the box would not be reached.
        if (clearAll) pane.clearAllButton()->click();
        else pane.rows().first()->deleteButton()->click();
        // The box may be the active modal widget or merely a child of the pane's window, depending
        // on how the platform shows it. The condition tries both in turn and keeps the first one
        // found.
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr ||
                    (box = pane.window()->findChild<QMessageBox*>()) != nullptr);
        // Gives the box the size its text needs before it is pictured and searched for cut-off
        // text.
        box->adjustSize();
        QApplication::processEvents();
        const QString title = clearAll ? "Clear All History?" : "Delete Transcription?";
        // The question about a single record names its uid, here "a1b2", so this text has to
        // change along with the loaded record.
        const QString text = clearAll ? "This will permanently delete all transcriptions and audio recordings. "
                                        "This action cannot be undone."
                                      : "Delete transcription a1b2? This action cannot be undone.";
        screen_shot::save(box, "history", clearAll ? "ConfirmClearAll" : "ConfirmDelete");
        QCOMPARE(joined(screen_shot::problems(box, {title, text, clearAll ? "Clear All" : "Delete", "Cancel"})),
                 QString());
        // Cancel is found by its text, as the order of the buttons differs between platforms.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Cancel") b->click();
        QTRY_VERIFY(!box->isVisible() || box->isHidden());
        // Cancelling must leave the record alone in both cases.
        QCOMPARE(rig.manager->items().size(), 1);
    }
};

WT_TEST(TestHistoryWindow)
#include "TestHistoryWindow.moc"
