// What the history views read: pages, the search, and the playback of one record.
#include "HistoryRig.h"

#include "history/StatsManager.h"
#include "support/TestRegistry.h"

#include <QLocale>
#include <QScopeGuard>
#include <sqlite3.h>

namespace {
// `count` completed records, the newest first, texts "record 1" (newest) and on.
void fill(HistoryRig& rig, int count) {
    // The records all carry the same date, so their order in this array is what makes "record 1"
    // the newest. The list goes into the settings, which means this has to run before the store is
    // opened.
    QJsonArray records;
    for (int i = 1; i <= count; ++i) {
        QJsonObject r = HistoryRig::record(QString("U%1").arg(i));
        r.insert("text", QString("record %1").arg(i));
        records.append(r);
    }
    rig.store(records);
}
// The current page once the store has given it.
QList<TranscriptionHistoryItem> readPage(TranscriptionHistoryManager& history) {
    // A page held by the store arrives later, so this waits up to 10 s. On a timeout the failure
    // is recorded, but the function still returns whatever the page holds.
    if (!QTest::qWaitFor([&] { return history.isPageRead(); }, 10000)) QTest::qFail("no page", __FILE__, __LINE__);
    return history.paginatedItems();
}
QStringList textsOf(const QList<TranscriptionHistoryItem>& items) {
    QStringList texts;
    for (const TranscriptionHistoryItem& item : items) texts << item.text;
    return texts;
}
// Both ends are included: 3 and 5 give three texts.
QStringList recordTexts(int first, int last) {
    QStringList texts;
    for (int i = first; i <= last; ++i) texts << QString("record %1").arg(i);
    return texts;
}
// A history longer than what a start keeps in memory.
constexpr int kLong = int(TranscriptionHistoryManager::kRecordsInMemory) + 250;
}  // namespace

// Runs the history store through what its views ask of it, on a fresh rig for each test or table
// row. The usual path is to put records in the settings, open the store, choose a page or type a
// query, and compare what comes back. Two kinds of time are involved: the search delay and
// playback follow the manual clock and move only when a test advances it, while file checks,
// searches and store reads finish in real time and are waited for. Tests that look at the file or
// at recordings flush the store first.
class TestHistoryBrowsing : public QObject {
    Q_OBJECT
private slots:
    // The date queries below are written the American way, such as "mar 5, 2024" and "3:07 pm", so
    // the locale is fixed instead of being taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    // A long history keeps only its newest records in memory; a page past them is read
    // from the store, in the same order, and one across the edge joins both.
    void pagesPastTheRecordsInMemory_data() {
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("info");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // The rows are worked out from this limit so that they follow it when it changes. The rows
        // with ten to a page need it to be a multiple of 10, or the page numbers and ranges no
        // longer meet at the edge.
        const int kept = int(TranscriptionHistoryManager::kRecordsInMemory);
        QTest::newRow("the last page in memory") << 10 << kept / 10 << QString("%1-%2 of %3").arg(kept - 9).arg(kept).arg(kLong)
                                                 << kept - 9 << kept;
        // The first number past the limit opens this page. If 200 were kept, page 20 would end at
        // 200 and this would be page 21, showing 201 to 210.
        QTest::newRow("the first page from the store")
            << 10 << kept / 10 + 1 << QString("%1-%2 of %3").arg(kept + 1).arg(kept + 10).arg(kLong) << kept + 1
            << kept + 10;
        // The divisions drop the remainder on purpose. With 200 kept, page 7 runs from 181 to 210
        // and so takes records from both sides. A limit divisible by 30 would put the edge between
        // two pages, and this row would no longer cross it.
        QTest::newRow("across the edge") << 30 << kept / 30 + 1
                                         << QString("%1-%2 of %3").arg(kept / 30 * 30 + 1).arg(kept / 30 * 30 + 30).arg(kLong)
                                         << kept / 30 * 30 + 1 << kept / 30 * 30 + 30;
        // Adding 99 before dividing rounds the page count up. For 450 records that gives page 5,
        // which starts at 449 / 100 * 100 + 1 = 401 and is only half full.
        QTest::newRow("the last page") << 100 << (kLong + 99) / 100
                                       << QString("%1-%2 of %3").arg((kLong - 1) / 100 * 100 + 1).arg(kLong).arg(kLong)
                                       << (kLong - 1) / 100 * 100 + 1 << kLong;
    }
    void pagesPastTheRecordsInMemory() {
        QFETCH(int, perPage);
        QFETCH(int, page);
        QFETCH(QString, info);
        QFETCH(int, first);
        QFETCH(int, last);
        HistoryRig rig;
        fill(rig, kLong);
        // openLoaded() would not do here: the total covers the older records only after the store
        // has been read through.
        TranscriptionHistoryManager& history = rig.openRead();
        QCOMPARE(history.items().size(), TranscriptionHistoryManager::kRecordsInMemory);
        QCOMPARE(history.totalCount(), qsizetype(kLong));
        history.setItemsPerPage(perPage);
        history.goToPage(page);
        QCOMPARE(history.pageInfo(), info);
        const QList<TranscriptionHistoryItem> shown = readPage(history);
        QCOMPARE(textsOf(shown), recordTexts(first, last));
        // Read again, each record is the same record.
        history.goToPage(1);
        // Going away and back asks for the page a second time. The ids have to match, because
        // changes, deletions and playback name a record by its id.
        history.goToPage(page);
        const QList<TranscriptionHistoryItem> again = readPage(history);
        for (qsizetype i = 0; i < shown.size(); ++i) QCOMPARE(again.at(i).id, shown.at(i).id);
        // Visiting stored pages must not add their records to the list in memory.
        QCOMPARE(history.items().size(), TranscriptionHistoryManager::kRecordsInMemory);
    }

    // The search reaches the records only the store holds, by text and by date, in
    // the history's order after those in memory.
    void theSearchReachesTheStoredRecords_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // The query matches any part of the text, so "record 43" brings in 430 to 439 as well,
        // which makes eleven results.
        QTest::newRow("in another case, in memory and stored") << "RECORD 43" << QStringList{"record 43", "record 430", "record 431",
                                                              "record 432", "record 433", "record 434", "record 435",
                                                              "record 436", "record 437", "record 438", "record 439"};
        QTest::newRow("one in memory, the rest stored") << "record 44" << QStringList{"record 44", "record 440", "record 441", "record 442",
                                                                        "record 443", "record 444", "record 445",
                                                                        "record 446", "record 447", "record 448", "record 449"};
        // Noon UTC on the second day is 86400 + 43200 = 129600 seconds. It stays on 2 January in
        // any zone less than twelve hours ahead of UTC. The other records are at 1000 seconds,
        // shortly after midnight on the first.
        QTest::newRow("a stored record's date") << "jan 2, 2001" << QStringList{"record 449"};
        QTest::newRow("nothing") << "zebra" << QStringList{};
    }
    void theSearchReachesTheStoredRecords() {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        HistoryRig rig;
        QJsonArray records;
        for (int i = 1; i <= kLong; ++i) {
            QJsonObject r = HistoryRig::record(QString("U%1").arg(i));
            r.insert("text", QString("record %1").arg(i));
            // Only one record on the second day of 2001 (local time), far in the store.
            r.insert("date", i == 449 ? 86400.0 + 12 * 3600 : 1000.0);
            records.append(r);
        }
        rig.store(records);
        TranscriptionHistoryManager& history = rig.openRead();
        // Makes room for all the results on one page, so that a single read can be compared with
        // the whole expected list.
        history.setItemsPerPage(100);
        history.updateSearchText(query);
        // The search starts only when the manual clock reaches the delay; its answer then comes in
        // real time, hence the retrying compare.
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        QTRY_COMPARE(history.filteredCount(), found.size());
        QCOMPARE(textsOf(readPage(history)), found);
    }

    // A record of a stored page changes and goes like any other, in the store too.
    void aStoredRecordChangesAndGoes() {
        HistoryRig rig;
        fill(rig, kLong);
        TranscriptionHistoryManager& history = rig.openRead();
        history.setItemsPerPage(10);
        // This page lies wholly in the store. If 200 were kept it would be page 22 with records
        // 211 to 220, so the first two are 211 and 212.
        history.goToPage(int(TranscriptionHistoryManager::kRecordsInMemory) / 10 + 2);
        const QList<TranscriptionHistoryItem> page = readPage(history);
        const TranscriptionHistoryItem changed = page.at(0);
        const TranscriptionHistoryItem gone = page.at(1);
        history.updateRetryStatus(changed.id, true);
        history.markAsSuccessful(changed.id, "retried text");
        // The record is not among the items in memory, and find() must still reach it with its new
        // text.
        QCOMPARE(history.find(changed.id)->text, QString("retried text"));
        history.deleteItem(gone);
        QCOMPARE(history.totalCount(), qsizetype(kLong - 1));
        // The file is read below through a connection of its own, which sees nothing that is still
        // waiting to be saved.
        history.flushPendingSaves();
        QCOMPARE(textsOf(readPage(history)).first(), QString("retried text"));
        const QJsonArray stored = rig.stored();
        QCOMPARE(stored.size(), kLong - 1);
        // Positions in the file count from 0. With 200 kept this is 210, the place of record 211,
        // which was changed. Record 212 is gone, so position 211 holds record 213, which is the
        // "at + 3" below.
        const int at = int(TranscriptionHistoryManager::kRecordsInMemory) + 10;
        QCOMPARE(stored.at(at).toObject().value("text").toString(), QString("retried text"));
        QCOMPARE(stored.at(at).toObject().value("retryCount").toInt(), 1);
        QCOMPARE(stored.at(at + 1).toObject().value("text").toString(), QString("record %1").arg(at + 3));

        // The old store is destroyed here, so the reference named history must not be used from
        // this point on.
        TranscriptionHistoryManager& again = rig.restart();
        QTRY_VERIFY(!again.isReadingStore());
        QCOMPARE(again.totalCount(), qsizetype(kLong - 1));
        again.updateSearchText("retried");
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        // A hit after the restart shows that the search looks up the new text of a stored record
        // and not the text it was first read with.
        QTRY_COMPARE(again.filteredCount(), 1);
        QCOMPARE(textsOf(readPage(again)), QStringList{"retried text"});
    }

    // Clear All removes the recordings of the records only the store holds too.
    void clearingRemovesTheStoredRecordsRecordings() {
        HistoryRig rig;
        QJsonArray records;
        QStringList files;
        for (int i = 1; i <= kLong; ++i) {
            // These are real files in the recordings folder, one for each record, so that their
            // removal can be seen on disk.
            const QString file = rig.makeFile(QString("recording-%1.m4a").arg(i));
            files << file;
            QJsonObject r = HistoryRig::record(QString("U%1").arg(i), "Completed", file);
            records.append(r);
        }
        rig.store(records);
        TranscriptionHistoryManager& history = rig.openRead();
        history.clearHistory();
        // The checks below look once and do not wait, so they depend on this flush to finish the
        // removals and the saving.
        history.flushPendingSaves();
        QCOMPARE(history.totalCount(), 0);
        QCOMPARE(history.pageInfo(), QString("No items"));
        for (const QString& file : std::as_const(files)) QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        QCOMPARE(rig.stored().size(), 0);
    }

    // Rows another program changed or removed are indexed again at the next start, and
    // the totals count every record, those only the store holds included.
    void theIndexFollowsRowsChangedElsewhere() {
        HistoryRig rig;
        fill(rig, kLong);
        rig.openRead();
        // The total is written some time after the store has been read, so the compare retries.
        QTRY_COMPARE(rig.env.defaults->intValue(StatsManager::kTotalTranscriptionsKey), std::optional<qint64>(kLong));
        rig.manager->flushPendingSaves();
        // The store has to be saved and gone before its rows are edited from outside; a late save
        // could otherwise undo the edit.
        rig.manager.reset();
        {
            // An older version of the program, which knows only the rows: it rewrites one
            // record and deletes another.
            sqlite3* db = nullptr;
            QVERIFY(sqlite3_open(QFile::encodeName(rig.storePath()).constData(), &db) == SQLITE_OK);
            // A failed check returns from the test at once, and the guard still closes the
            // connection then.
            const auto done = qScopeGuard([db] { sqlite3_close(db); });
            // Produces the row in the store's own format, so that the next start can read it like
            // any row it wrote itself. The uid stays U449 while the text loses "record 449".
            const QByteArray changed = HistoryStore::rowOf([] {
                QJsonObject r = HistoryRig::record("U449");
                r.insert("text", "written elsewhere");
                return r;
            }());
            sqlite3_stmt* s = nullptr;
            // The closing quote in the pattern keeps it to the whole uid; without it a longer uid
            // that begins the same way would match too.
            QVERIFY(sqlite3_prepare_v2(db,
                                       "UPDATE records SET json = ?1 WHERE json LIKE '%\"uid\":\"U449\"%'", -1, &s,
                                       nullptr) == SQLITE_OK);
            sqlite3_bind_text(s, 1, changed.constData(), int(changed.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(s), SQLITE_DONE);
            // The statement must be finalized before the guard closes the connection, because
            // SQLite refuses to close one that still has statements open.
            sqlite3_finalize(s);
            // Proves that the pattern hit exactly one row. An update that matches nothing also
            // ends with SQLITE_DONE, and the test would then go on with an unchanged file.
            QCOMPARE(sqlite3_changes(db), 1);
            QCOMPARE(sqlite3_exec(db, "DELETE FROM records WHERE json LIKE '%\"uid\":\"U448\"%'", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_changes(db), 1);
        }
        // Does the reopening part of restart() by hand and then uses openRead(), since the changed
        // rows must have been indexed again before the search.
        rig.env.reopenDefaults();
        TranscriptionHistoryManager& history = rig.openRead();
        history.updateSearchText("elsewhere");
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        QTRY_COMPARE(history.filteredCount(), 1);
        QCOMPARE(textsOf(readPage(history)), QStringList{"written elsewhere"});
        QCOMPARE(history.totalCount(), qsizetype(kLong - 1));
        history.updateSearchText("record 448");
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        // Waits for the end of the search and not for a number, so that the 0 below is a finished
        // answer.
        QTRY_VERIFY(!history.isSearching());
        QCOMPARE(history.filteredCount(), 0);
    }

    void pages_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("page");  // through goToPage
        QTest::addColumn<int>("shownPage");
        QTest::addColumn<int>("totalPages");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("firstShown");
        QTest::addColumn<int>("shown");
        // An empty history still counts as one page, which keeps the current page at 1.
        QTest::newRow("no records") << 0 << 1 << 1 << 1 << "No items" << "" << 0;
        QTest::newRow("first page") << 25 << 1 << 1 << 3 << "1-10 of 25" << "record 1" << 10;
        QTest::newRow("last page, partly full") << 25 << 3 << 3 << 3 << "21-25 of 25" << "record 21" << 5;
        // 20 records at ten to a page make 2 pages, without an empty third one.
        QTest::newRow("exactly full pages") << 20 << 2 << 2 << 2 << "11-20 of 20" << "record 11" << 10;
        // 25 records fill 3 pages, so a request for page 4 lands on 3.
        QTest::newRow("past the end is clamped") << 25 << 4 << 3 << 3 << "21-25 of 25" << "record 21" << 5;
        QTest::newRow("below 1 is clamped") << 25 << 0 << 1 << 3 << "1-10 of 25" << "record 1" << 10;
        QTest::newRow("one record") << 1 << 1 << 1 << 1 << "1-1 of 1" << "record 1" << 1;
    }
    void pages() {
        QFETCH(int, records);
        QFETCH(int, page);
        QFETCH(int, shownPage);
        QFETCH(int, totalPages);
        QFETCH(QString, info);
        QFETCH(QString, firstShown);
        QFETCH(int, shown);
        HistoryRig rig;
        // With no records nothing is stored at all, so this row starts from settings without a
        // list instead of an empty list.
        if (records > 0) fill(rig, records);
        TranscriptionHistoryManager& history = rig.openLoaded();
        history.goToPage(page);
        QCOMPARE(history.currentPage(), shownPage);
        QCOMPARE(history.totalPages(), totalPages);
        QCOMPARE(history.pageInfo(), info);
        const QList<TranscriptionHistoryItem> items = history.paginatedItems();
        QCOMPARE(items.size(), shown);
        if (shown > 0) QCOMPARE(items.first().text, firstShown);
        // Stepping stays within 1...totalPages.
        history.nextPage();
        // From page 1 of 3 this moves to 2; from page 3 of 3 it stays.
        QCOMPARE(history.currentPage(), std::min(shownPage + 1, totalPages));
        history.goToPage(1);
        history.previousPage();
        QCOMPARE(history.currentPage(), 1);
    }

    // After any change the page is at most the last one.
    void thePageFollowsTheList() {
        HistoryRig rig;
        fill(rig, 25);
        TranscriptionHistoryManager& history = rig.openLoaded();
        // Page 3 holds the last five of the 25. Deleting them leaves 20 records and two pages, so
        // the page has to fall back to 2.
        history.goToPage(3);
        for (const TranscriptionHistoryItem& item : history.paginatedItems()) history.deleteItem(item);
        QCOMPARE(history.currentPage(), 2);
        QCOMPARE(history.pageInfo(), QString("11-20 of 20"));

        history.setItemsPerPage(5);
        // 20 records at five to a page make 4 pages, so this is the last one.
        history.goToPage(4);
        // One record to a page makes 20 pages, so page 4 is still valid and stays. Back at ten
        // there are 2 pages, and 4 is cut to 2.
        history.setItemsPerPage(0);  // at least one
        QCOMPARE(history.itemsPerPage(), 1);
        QCOMPARE(history.currentPage(), 4);
        history.setItemsPerPage(10);
        QCOMPARE(history.currentPage(), 2);
        history.clearHistory();
        QCOMPARE(history.currentPage(), 1);
        QCOMPARE(history.pageInfo(), QString("No items"));
    }

    // The query matches the text or the date as the pattern writes it, ignoring case.
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("matches");
        // P is added last, while the store is open, and so stands first as the newest.
        const QStringList all{"P", "A", "B", "C"};
        QTest::newRow("empty finds all") << "" << all;
        QTest::newRow("text ignores case") << "HELLO" << QStringList{"A", "C"};
        QTest::newRow("pending and never-answered records") << "PROCESSING" << QStringList{"P", "B"};
        // The names in angle brackets are placeholders that the test replaces with the date and
        // time it gave the records.
        QTest::newRow("the day in lower case") << "<day>" << QStringList{"A", "B"};
        QTest::newRow("the time with its AM or PM") << "<time>" << QStringList{"A", "C"};
        QTest::newRow("no field matches") << "zebra" << QStringList{};
        QTest::newRow("another field is not searched") << "Distil" << QStringList{};
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, matches);
        HistoryRig rig;
        // A and B on one day, C a year later; P pending now.
        const QDateTime day(QDate(2024, 3, 5), QTime(15, 7), Qt::LocalTime);
        // The date is set in local time because the search compares local dates. A falls at 3:07
        // pm and B an hour later on the same day; C has the time of A but another year. The day
        // therefore finds A and B, and the time finds A and C.
        QJsonObject a = HistoryRig::record("A");
        a.insert("text", "Hello there");
        a.insert("date", TranscriptionHistoryItem::referenceSeconds(day));
        QJsonObject b = HistoryRig::record("B", "Failed");
        b.insert("text", "[Processing...]");
        b.insert("date", TranscriptionHistoryItem::referenceSeconds(day.addSecs(3600)));
        QJsonObject c = HistoryRig::record("C");
        c.insert("text", "well, hello");
        c.insert("date", TranscriptionHistoryItem::referenceSeconds(day.addYears(1)));
        rig.store({a, b, c});
        TranscriptionHistoryManager& history = rig.openLoaded();
        history.addPendingItem("P", TranscriptionMode::transcription, "/tmp/p.wav", 1);
        if (query == "<day>") query = "mar 5, 2024";
        if (query == "<time>") query = "3:07 pm";

        history.updateSearchText(query);
        // The text changes at once, before the delay has passed; only the filtering waits.
        QCOMPARE(history.searchText(), query);
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        // The retrying compare calls this again on each try, so it sees the list as it is then and
        // not a copy from before the search.
        const auto found = [&] {
            QStringList uids;
            for (const TranscriptionHistoryItem& item : history.filteredItems()) uids << item.uid;
            return uids;
        };
        QTRY_COMPARE(found(), matches);
    }

    // Typing filters once, 300 ms after the last key, on page 1; a change of the
    // list filters at once.
    void searchWaitsForTheLastKey() {
        HistoryRig rig;
        fill(rig, 25);
        TranscriptionHistoryManager& history = rig.openLoaded();
        history.goToPage(3);
        history.updateSearchText("record 1");
        // Typing goes back to the first page right away, without waiting for the filter.
        QCOMPARE(history.currentPage(), 1);
        rig.env.clock.advance(200);
        history.updateSearchText("record 2");
        // The second key starts the wait again. By now 499 ms have passed since the first key, yet
        // nothing may be filtered until the last millisecond below.
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs - 1);
        QCOMPARE(history.filteredItems().size(), 25);  // not yet
        rig.env.clock.advance(1);
        // "record 2" and "record 20" ... "record 25".
        QTRY_COMPARE(history.filteredItems().size(), 7);
        // The clock stands still here, so the drop from 7 to 6 shows that a change of the list
        // does not wait for the delay.
        history.deleteItem(history.filteredItems().first());
        QTRY_COMPARE(history.filteredItems().size(), 6);
        history.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        // The new record does not match, so the count should stay at 6. A retrying compare would
        // pass before the new result was in, which is why the work is finished and delivered
        // first.
        history.flushPendingSaves();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(history.filteredItems().size(), 6);
        history.updateSearchText("");
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        // One record was deleted and one added, which makes 25 again.
        QCOMPARE(history.filteredItems().size(), 25);

        // A result that is no longer the newest is dropped.
        history.updateSearchText("zebra");
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        // The flush lets the search for "zebra" finish while its result is not yet delivered. The
        // query then changes, and draining the events brings the old result in. If it were taken,
        // the list would be empty instead of 25 long.
        history.flushPendingSaves();  // its result is on the way back
        history.updateSearchText("");
        rig.env.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        history.flushPendingSaves();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(history.filteredItems().size(), 25);
    }

    // A 10 s recording: the progress and position follow it, a seek moves both at
    // once, and the end leaves everything stopped.
    void playback() {
        HistoryRig rig;
        TranscriptionHistoryManager& history = rig.openLoaded();
        const QString path = rig.makeFile("recording-1.m4a");
        rig.player.setDuration(path, 10);
        // The path must lie in the recordings folder and have a duration in the player; without
        // either one nothing would play.
        const TranscriptionHistoryItem item = history.addPendingItem("U", TranscriptionMode::transcription, path, 10);
        LogCapture logs;
        history.playAudio(item);
        // The file is checked before the player opens it, so playback starts a little after the
        // call.
        QTRY_VERIFY(history.isPlaying());
        QCOMPARE(history.currentlyPlayingItemID(), std::optional<QUuid>(item.id));
        QCOMPARE(rig.player.opened, QStringList{path});
        QVERIFY(logs.contains("✅ Audio playback started"));

        rig.env.clock.advance(1000);
        // 1 s of 10 s is 0.1.
        QCOMPARE(history.playbackProgress(), 0.1);
        QCOMPARE(history.playbackPosition(), 1.0);
        history.seekPlayback(2.5);
        // The clock has not moved since the seek, so 2.5 / 10 = 0.25 must come from the seek
        // itself and not from the next update.
        QCOMPARE(history.playbackProgress(), 0.25);
        QCOMPARE(history.playbackPosition(), 2.5);

        // The seek moved the end as well: 10 - 2.5 leaves 7.5 s, and this reaches it exactly.
        rig.env.clock.advance(7500);  // the end
        QTRY_VERIFY(!history.isPlaying());
        QCOMPARE(history.playbackProgress(), 0.0);
        QCOMPARE(history.playbackPosition(), 0.0);
        QVERIFY(!history.currentlyPlayingItemID());
        QCOMPARE(rig.player.playing(), 0);
        // Nothing plays: a seek changes nothing.
        history.seekPlayback(3);
        QCOMPARE(history.playbackProgress(), 0.0);
    }

    void playingAnotherRecordStopsTheFirst() {
        HistoryRig rig;
        TranscriptionHistoryManager& history = rig.openLoaded();
        const QString a = rig.makeFile("recording-a.wav");
        const QString b = rig.makeFile("recording-b.wav");
        rig.player.setDuration(a, 10);
        rig.player.setDuration(b, 0);  // a duration of 0 keeps the progress at 0
        const TranscriptionHistoryItem itemA = history.addPendingItem("A", TranscriptionMode::transcription, a, 10);
        const TranscriptionHistoryItem itemB = history.addPendingItem("B", TranscriptionMode::transcription, b, 10);
        history.playAudio(itemA);
        QTRY_VERIFY(history.isPlaying());
        rig.env.clock.advance(5000);
        QCOMPARE(history.playbackProgress(), 0.5);
        history.playAudio(itemB);
        QCOMPARE(history.playbackProgress(), 0.0);  // A stopped first
        // The first record stops within the call, while the second has to wait for its file check,
        // so for a moment nothing plays.
        QVERIFY(!history.isPlaying());
        QTRY_COMPARE(history.currentlyPlayingItemID(), std::optional<QUuid>(itemB.id));
        QCOMPARE(history.playbackProgress(), 0.0);
        // The second file is due to end after 0 ms, but the clock is not advanced again, so it
        // still counts as playing.
        QCOMPARE(rig.player.playing(), 1);
    }

    // Nothing plays, and the state stays idle, when there is nothing the store may play.
    void whatDoesNotPlay_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("log");
        QTest::newRow("no path") << "none" << "⚠️ Audio file missing for play request";
        QTest::newRow("file deleted") << "deleted" << "⚠️ Audio file missing for play request";
        QTest::newRow("outside the recordings folder") << "outside" << "⚠️ Audio file missing for play request";
        // The text after the colon is the fake player's own error, so the row also shows that the
        // reason reaches the log.
        QTest::newRow("the player cannot open it") << "unopenable" << "Failed to play audio: cannot open";
        QTest::newRow("a late error") << "late" << "Failed to play audio: unsupported format";
    }
    void whatDoesNotPlay() {
        QFETCH(QString, kind);
        QFETCH(QString, log);
        HistoryRig rig;
        TranscriptionHistoryManager& history = rig.openLoaded();
        QString path = rig.makeFile("recording-1.wav");
        // This file exists and is given a duration below, so its folder is the one thing that can
        // stop it from playing.
        if (kind == "outside") path = rig.makeFile("recording-1.wav", rig.outside.path());
        // Without a duration the fake player refuses to open the file, which is the case this kind
        // needs.
        if (kind != "unopenable") rig.player.setDuration(path, 10);
        const TranscriptionHistoryItem item =
            history.addPendingItem("U", TranscriptionMode::transcription, kind == "none" ? QString() : path, 10);
        // The stored record stays as it is; only the copy passed to playAudio() loses its path.
        TranscriptionHistoryItem request = item;
        if (kind == "none") request.audioFilePath.reset();
        // Removed after the record was made, so the record still names a file that is no longer
        // there.
        if (kind == "deleted") QVERIFY(QFile::remove(path));
        LogCapture logs;
        history.playAudio(request);
        if (kind == "late") {
            // The error can be raised only once a playback is open; before that failOpenPlayback()
            // does nothing.
            QTRY_VERIFY(history.isPlaying());
            rig.player.failOpenPlayback("unsupported format");
        }
        QTRY_VERIFY(logs.contains(log));
        // Delivers whatever is still on its way, so that a late start would show up in the checks
        // that follow.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!history.isPlaying());
        QVERIFY(!history.currentlyPlayingItemID());
        QCOMPARE(history.playbackProgress(), 0.0);
        QCOMPARE(rig.player.playing(), 0);
        // For a missing or outside file the player must not even be asked. The other two kinds do
        // reach it, and the fake lists an attempt that failed to open as well.
        QCOMPARE(rig.player.opened.isEmpty(), kind != "unopenable" && kind != "late");
    }

    // A stop before the file check answers leaves nothing playing.
    void aStopBeforeTheCheckAnswersWins() {
        HistoryRig rig;
        TranscriptionHistoryManager& history = rig.openLoaded();
        const QString path = rig.makeFile("recording-1.wav");
        rig.player.setDuration(path, 10);
        const TranscriptionHistoryItem item = history.addPendingItem("U", TranscriptionMode::transcription, path, 10);
        history.playAudio(item);
        // Comes before the event loop has run, so the answer of the file check cannot have been
        // handled yet.
        history.stopPlayback();
        history.flushPendingSaves();  // the check has run
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!history.isPlaying());
        // With the answer delivered, an empty list shows that the player was never asked, and not
        // just that playback was stopped again.
        QVERIFY(rig.player.opened.isEmpty());
    }
};

WT_TEST(TestHistoryBrowsing)
#include "TestHistoryBrowsing.moc"
