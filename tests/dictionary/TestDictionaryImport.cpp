// Importing and exporting files: the direct import, the conflict review and its
// override step, reading on a worker with its limits, and the written files.
#include "dictionary/DictionaryExport.h"
#include "dictionary/DictionaryImport.h"
#include "dictionary/DictionaryManager.h"
#include "dictionary/ImportResolution.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QThread>
#include <QThreadPool>
#include <QTest>

namespace {
// parse() puts this line in front of its records. theSampleTwice() also cuts the sample text by
// this length, so the two headers have to be equally long.
const QString kHeader = QStringLiteral("SearchTerms,Replacement,SpacingOption,IsEnabled,Type\n");

// A real manager on temporary settings, with a push that succeeds at once. Tests compare the save
// and push counts before and after an action, since adding the starting rules already raises both.
struct Rig {
    Rig() {
        // Answering inside the call means no push is ever left running, so each request is counted
        // on its own.
        manager.setPush([this](DictionaryManager::PushDone done) {
            ++pushes;
            done(std::nullopt);
        });
    }
    // Conflicts are worked out here, against the rules the manager holds at this moment. Rules a
    // test wants to collide with must be added before it parses.
    CSVParseResult parse(const QString& body) { return DictionaryCsv::parseCSVContent(kHeader + body, manager.replacements()); }
    // "terms>replacement" plus " off" for a disabled rule, in list order.
    QStringList rules() const {
        QStringList out;
        for (const WordReplacement& r : manager.replacements())
            out << r.searchTerms + ">" + r.replacement + (r.isEnabled ? "" : " off");
        return out;
    }
    // Saves are recognised by the start of their log line, so a change to that wording in the
    // manager would make this count zero.
    int saves() const {
        int n = 0;
        for (const QString& l : logs.lines()) n += l.startsWith("💾 Saved ") ? 1 : 0;
        return n;
    }
    // Opening for writing empties an existing file. A short write or a failed flush gives false,
    // so a test does not go on with half a file.
    bool writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(env.dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
    }
    // The order of these members matters: the manager's initialiser uses the settings and the
    // clock, and the log has to be capturing before the manager starts to write to it. Destruction
    // runs the other way round.
    TestEnvironment env;
    LogCapture logs;
    DictionaryManager manager{env.defaults.get(), &env.clock};
    int pushes = 0;
};
}  // namespace

class TestDictionaryImport : public QObject {
    Q_OBJECT
private slots:
    void aRecordMergedIntoARuleChangesNoFlag() {
        Rig rig;
        rig.manager.addReplacement("x", "Same");
        rig.manager.addReplacement("k", "other");
        // "same" equals "Same" when case is ignored, but the term "y" belongs to no rule. A shared
        // replacement alone is therefore no conflict, and the record merges.
        const CSVParseResult parsed = rig.parse("y,same,keep,false\nnew,rule,keep,false\n");
        QVERIFY(parsed.conflicts.isEmpty());
        const int saves = rig.saves(), pushes = rig.pushes;
        QCOMPARE(DictionaryImport::importWithoutConflicts(rig.manager, parsed), QString("Successfully imported 2 rules"));
        // The first record's false flag is dropped because its rule already exists and stays
        // enabled. The second creates a rule, which takes the flag and ends up off.
        QCOMPARE(rig.rules(), (QStringList{"x|y>Same", "k>other", "new>rule off"}));
        // Two records cause one save and one push: the batch is written once, after all its
        // changes.
        QCOMPARE(rig.saves(), saves + 1);
        QCOMPARE(rig.pushes, pushes + 1);
    }

    void theSampleTwice() {
        Rig rig;
        // The header is cut off because parse() adds it again; left in, it would be read as a
        // record.
        CSVParseResult parsed = rig.parse(DictionaryCsv::sampleText().mid(kHeader.size()));
        QCOMPARE(DictionaryImport::importWithoutConflicts(rig.manager, parsed), QString("Successfully imported 10 rules"));
        QCOMPARE(rig.manager.replacements().size(), 10);
        for (const WordReplacement& r : rig.manager.replacements()) {
            QVERIFY(r.isEnabled);
            QCOMPARE(r.type, std::optional<QString>("general"));
        }
        // The same text is parsed again because the first result was computed against an empty
        // dictionary and knows of no conflicts.
        parsed = rig.parse(DictionaryCsv::sampleText().mid(kHeader.size()));
        QCOMPARE(parsed.conflicts.size(), 10);
        for (const ImportConflict& c : parsed.conflicts) QCOMPARE(c.type, ConflictType::exactDuplicate);
    }

    void messages() {
        // The second line of the message appears only when something was skipped, as the case with
        // two zeros shows.
        QCOMPARE(DictionaryImport::successMessage(5, 3), QString("Successfully imported 5 rules\nSkipped 3 invalid entries"));
        QCOMPARE(DictionaryImport::successMessage(0, 0), QString("Successfully imported 0 rules"));
        QCOMPARE(DictionaryImport::conflictSuccessMessage(9), QString("Successfully imported 9 rules with conflict resolution"));
        QCOMPARE(DictionaryImport::failureMessage("gone"), QString("Failed to import: gone"));
    }

    void overrideTakesOnlyTheSharedTerms() {
        Rig rig;
        rig.manager.addReplacement("gonna|gona", "going to");
        ImportResolution review(rig.parse("gonna,gonna be\n"));
        // Nothing has been chosen yet, and an undecided conflict counts as skipped, so the only
        // record is left out.
        QCOMPARE(review.willImportCount(), 0);
        const ImportResolution::Key key{"gonna", "gonna be"};
        review.setChoice(key, ImportResolution::Choice::override);
        QCOMPARE(review.willImportCount(), 1);
        const int saves = rig.saves(), pushes = rig.pushes;
        QCOMPARE(review.perform(rig.manager), 1);
        // "gonna" moves to the new rule at the end, while "gona" stays with its old replacement.
        // Override removes shared terms, not the whole rule.
        QCOMPARE(rig.rules(), (QStringList{"gona>going to", "gonna>gonna be"}));
        // Taking the term away and adding the record are two changes to the list, yet they are
        // saved and pushed as one.
        QCOMPARE(rig.saves(), saves + 1);
        QCOMPARE(rig.pushes, pushes + 1);
    }

    void resolutions_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("choices");  // "o" override, "s" skip, "k" keep, per conflicting key in file order
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("imported");
        // Existing: "a|b" -> "one", "c" -> "two" (disabled), "d" -> "three"
        QTest::newRow("skip keeps both sides, the rest is imported")
            << "a|b,one\nz,new,keep,false\n" << "s" << QStringList{"a|b>one", "c>two off", "d>three", "z>new off"} << 1;
        // Keep imports nothing: the count is 0 and the list stays as it was.
        QTest::newRow("keep is skip") << "a|b,one\n" << "k" << QStringList{"a|b>one", "c>two off", "d>three"} << 0;
        // The old rule has all its terms in common with the record, so it goes, and the record is
        // added last with its own flag, here off.
        QTest::newRow("an exact duplicate is replaced at the end")
            << "a|b,one,trimBoth,false\n" << "o" << QStringList{"c>two off", "d>three", "a|b>one off"} << 1;
        // "b" first leaves "a|b". The record then finds "two" ignoring case and merges there,
        // giving "c|b", which stays off although the record says true.
        QTest::newRow("an overlap loses the shared term; the record merges by replacement")
            << "b,TWO,keep,true\n" << "o" << QStringList{"a>one", "c|b>two off", "d>three"} << 1;
        // "c" was the rule's only term. A rule without terms is removed, not kept empty.
        QTest::newRow("a rule that loses every term goes")
            << "c|x,new\n" << "o" << QStringList{"a|b>one", "d>three", "c|x>new"} << 1;
        // The record conflicts with both "a|b" and "d" and so appears twice in the conflict list.
        // It loses "a" from one rule, removes the other, and still counts as one import.
        QTest::newRow("a record overlapping two rules is added once")
            << "a|d,four\n" << "o" << QStringList{"b>one", "c>two off", "a|d>four"} << 1;
        QTest::newRow("two equal records share one choice and are added once")
            << "d,other\nd,other\n" << "o" << QStringList{"a|b>one", "c>two off", "d>other"} << 1;
        // Joined with a pipe, both records would read "a|b|x|y" and share a choice. As pairs they
        // stay apart: the first is skipped, and the second takes "a" and "b" from the old rule,
        // which then goes.
        QTest::newRow("keys are pairs, not joined text")
            << "a|b|x,y\na|b,x|y\n" << "so" << QStringList{"c>two off", "d>three", "a|b>x|y"} << 1;
    }
    void resolutions() {
        QFETCH(QString, file);
        QFETCH(QString, choices);
        QFETCH(QStringList, after);
        QFETCH(int, imported);
        Rig rig;
        rig.manager.addReplacement("a|b", "one");
        rig.manager.addReplacement("c", "two");
        // This has to come before "d" is added, because it switches off whichever rule is last at
        // that point, here "c".
        rig.manager.toggleReplacement(rig.manager.replacements().last());
        rig.manager.addReplacement("d", "three");
        ImportResolution review(rig.parse(file));
        QList<ImportResolution::Key> keys;
        // A record that overlaps several rules has several conflicts but one key, so repeats are
        // dropped while file order is kept.
        for (const ImportConflict& c : review.parseResult().conflicts)
            if (!keys.contains(ImportResolution::keyOf(c.importItem))) keys << ImportResolution::keyOf(c.importItem);
        // One letter per distinct key: this stops a wrong row before the loop reads past the end
        // of the choices.
        QCOMPARE(keys.size(), choices.size());
        for (qsizetype i = 0; i < keys.size(); ++i)
            review.setChoice(keys[i], choices[i] == u'o'   ? ImportResolution::Choice::override
                                      : choices[i] == u'k' ? ImportResolution::Choice::keep
                                                           : ImportResolution::Choice::skip);
        QCOMPARE(review.perform(rig.manager), imported);
        QCOMPARE(rig.rules(), after);
    }

    void theCountersOfTheReview() {
        Rig rig;
        rig.manager.addReplacement("a", "1");
        rig.manager.addReplacement("b", "2");
        // One record overlaps both rules, one duplicates, two are new.
        ImportResolution review(rig.parse("a|b,9\na,1\nnew,3\nnewer,4\n"));
        // "a|b" conflicts with each of the two rules and "a,1" with one, which makes three
        // conflicts from two records.
        QCOMPARE(review.conflictCount(), 3);
        QCOMPARE(review.newRuleCount(), 2);
        QCOMPARE(review.willImportCount(), 2);
        review.overrideAll();
        // Two new records plus two overridden ones make 4, not 5: records are counted here, not
        // conflicts.
        QCOMPARE(review.willImportCount(), 4);
        QCOMPARE(review.choice({"a|b", "9"}), ImportResolution::Choice::override);
        review.skipAll();
        QCOMPARE(review.willImportCount(), 2);
        review.setChoice({"new", "3"}, ImportResolution::Choice::override);  // no conflict: no choice to make
        // The choice set for a record without a conflict is ignored and still reads skip, yet the
        // record remains selected, as new rules are imported in any case.
        QCOMPARE(review.choice({"new", "3"}), ImportResolution::Choice::skip);
        QVERIFY(review.selectedItems().contains(ImportResolution::Key{"new", "3"}));
    }

    void readingOnAWorker_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");  // empty: read
        QTest::addColumn<int>("items");
        // The first line is taken as the header whatever it says. Two records follow, the second
        // with accented letters so that a wrong decoding shows.
        const QByteArray csv = "h\na,b\n\xC3\xA9t\xC3\xA9,summer\n";
        QTest::newRow("UTF-8") << csv << "" << 2;
        QTest::newRow("UTF-8 with a byte-order mark") << QByteArray("\xEF\xBB\xBF") + csv << "" << 2;
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16 with a byte-order mark") << QByteArray(utf16.encode(QString::fromUtf8(csv))) << "" << 2;
        // The bytes FF and FE never occur in valid UTF-8, and here they are not at the start,
        // where they could be a byte-order mark.
        QTest::newRow("not text") << QByteArray("h\na,\xFF\xFE\xFD\n") << "could not be read as text" << 0;
        // CC opens a two-byte character whose second byte is missing. The error shows only at the
        // end of the input, so the end has to be checked too.
        QTest::newRow("ending inside a character") << QByteArray("h\na,b\xCC") << "could not be read as text" << 0;
        // The text before the padding is 6 bytes long, so the file has exactly the permitted size.
        // The line of spaces adds no item, which leaves 1.
        QTest::newRow("exactly 10 MB") << QByteArray("h\na,b\n") + QByteArray(DictionaryImport::kMaxFileBytes - 6, ' ')
                                       << "" << 1;
        QTest::newRow("one byte more") << QByteArray("h\na,b\n") + QByteArray(DictionaryImport::kMaxFileBytes - 5, ' ')
                                       << "The file is larger than 10 MB." << 0;
    }
    void readingOnAWorker() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(int, items);
        Rig rig;
        QVERIFY(rig.writeFile("in.csv", bytes));
        // The context is declared after the outcome and so destroyed first; an answer arriving
        // late cannot write to a variable that is gone.
        std::optional<DictionaryImport::Outcome> outcome;
        QObject context;
        DictionaryImport::readFile(rig.env.dir.filePath("in.csv"), {}, &context,
                                   [&](const DictionaryImport::Outcome& o) { outcome = o; });
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->error.value_or(QString()).contains(error), true);
        // An empty expected error is contained in any text, so the check above proves nothing for
        // the good rows; this one catches an unexpected error.
        QCOMPARE(outcome->error.has_value(), !error.isEmpty());
        QCOMPARE(outcome->result.validItems.size(), items);
        if (items == 2) QCOMPARE(outcome->result.validItems[1].searchTerms, QString("été"));
    }

    // The worker tells how far it came on the caller's thread, from the first record to
    // the last and always before its answer.
    void progressComesBeforeTheAnswer() {
        Rig rig;
        QByteArray csv = "h\n";
        for (int i = 0; i < 1000; ++i) csv += "t" + QByteArray::number(i) + ",r\n";
        QVERIFY(rig.writeFile("in.csv", csv));
        QList<std::pair<qsizetype, qsizetype>> told;
        bool answered = false, toldAfterTheAnswer = false, toldElsewhere = false;
        QObject context;
        DictionaryImport::readFile(
            rig.env.dir.filePath("in.csv"), {}, &context, [&](const DictionaryImport::Outcome&) { answered = true; },
            [&](qsizetype read, qsizetype total) {
                // Findings are collected and checked later, because a failed check inside the
                // callback would leave only the callback, not the test.
                toldAfterTheAnswer |= answered;
                toldElsewhere |= QThread::currentThread() != context.thread();
                told << std::pair{read, total};
            });
        QTRY_VERIFY(answered);
        QVERIFY(!toldAfterTheAnswer);
        QVERIFY(!toldElsewhere);
        // More than two reports means at least one came between the start and the end.
        QVERIFY(told.size() > 2);
        QCOMPARE(told.first(), (std::pair<qsizetype, qsizetype>{0, 1000}));
        QCOMPARE(told.last(), (std::pair<qsizetype, qsizetype>{1000, 1000}));
    }

    // The sheet may be closed while its file is read: the answer is dropped, not delivered to it.
    void aClosedSheetGetsNoAnswer() {
        Rig rig;
        // The file has the largest permitted size, which gives the reading some work to do while
        // the context is destroyed.
        QVERIFY(rig.writeFile("in.csv", QByteArray("h\na,b\n") + QByteArray(DictionaryImport::kMaxFileBytes - 6, ' ')));
        int answers = 0;
        auto context = std::make_unique<QObject>();
        DictionaryImport::readFile(rig.env.dir.filePath("in.csv"), {}, context.get(),
                                   [&](const DictionaryImport::Outcome&) { ++answers; });
        context.reset();
        // The order matters: once the workers are done, everything they post is in the queue, and
        // draining then would deliver any answer that was not dropped.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(answers, 0);
    }

    // A cancelled reading says so and goes no further; its answer never arrives, even
    // when the worker had finished before the flag was set.
    void aCancelledReadingAnswersNothing() {
        Rig rig;
        QVERIFY(rig.writeFile("in.csv", "h\na,b\nc,d\n"));
        std::atomic<bool> cancelled{true};
        const auto stopped = DictionaryImport::readFileNow(rig.env.dir.filePath("in.csv"), {}, &cancelled);
        // Cancelling is an outcome of its own: it reports no error and returns no items, so it
        // cannot be mistaken for a failure or an empty file.
        QVERIFY(stopped.cancelled);
        QVERIFY(!stopped.error);
        QCOMPARE(stopped.result.validItems.size(), 0);

        int answers = 0;
        QObject context;
        const DictionaryImport::CancelFlag flag = DictionaryImport::readFile(
            rig.env.dir.filePath("in.csv"), {}, &context, [&](const DictionaryImport::Outcome&) { ++answers; });
        QThreadPool::globalInstance()->waitForDone();  // the answer is posted, not yet delivered
        // The flag is set between posting and delivery, so this passes only if it is looked at
        // again when the answer arrives, not just during the reading.
        flag->store(true);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(answers, 0);
    }

    void aMissingFileIsAnError() {
        const auto outcome = DictionaryImport::readFileNow("/nonexistent/dir/x.csv", {});
        QVERIFY(outcome.error.has_value());
        QVERIFY(!outcome.error->isEmpty());
    }

    void exportAndSampleFiles() {
        Rig rig;
        // The replacement holds a quote, a comma and a line feed, which all need quoting in CSV;
        // the reading back below shows that they survive.
        rig.manager.addReplacement("a", "say \"hi\", ok\n");
        rig.manager.addReplacement("b", "c");
        const QString path = rig.env.dir.filePath("out.csv");
        // The old content is longer than the new, so a write that did not cut the file would leave
        // a tail behind and fail the comparison.
        QVERIFY(rig.writeFile("out.csv", "old content that is longer than the export will be, by quite a lot of bytes"));
        const auto outcome = DictionaryExport::writeExport(path, rig.manager.replacements());
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.message, QString("Successfully exported 2 rules to out.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), DictionaryCsv::exportText(rig.manager.replacements()));
        f.close();

        {
            // Read back into an empty dictionary: the same rules.
            Rig other;
            const auto read = DictionaryImport::readFileNow(path, other.manager.replacements());
            QVERIFY(!read.error);
            DictionaryImport::importWithoutConflicts(other.manager, read.result);
            // rules() compares terms, replacement, flag and order; spacing and type are not part
            // of it.
            QCOMPARE(other.rules(), rig.rules());
        }
        LogCapture logs;  // the other rig took the log with it

        // The target's directory does not exist and is not created; the failure comes back as a
        // message.
        const auto failed = DictionaryExport::writeExport(rig.env.dir.filePath("missing/dir/out.csv"), {});
        QVERIFY(!failed.ok);
        QVERIFY(failed.message.startsWith("Failed to export: "));

        QVERIFY(DictionaryExport::writeSample(rig.env.dir.filePath(DictionaryExport::kSampleFileName)));
        QFile sample(rig.env.dir.filePath("sample_dictionary_rules.csv"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        QCOMPARE(sample.readAll(), DictionaryCsv::sampleText().toUtf8());
        QVERIFY(!DictionaryExport::writeSample(rig.env.dir.filePath("missing/dir/s.csv")));
        QVERIFY(logs.anyStartsWith("Failed to save sample CSV: "));
        // Only out.csv and the sample remain. Hidden files are listed too, so a leftover temporary
        // file with ".csv" in its name would raise the count.
        QCOMPARE(QDir(rig.env.dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".csv").size(), 2);
    }

    void theProposedFileName() {
        const QDateTime local(QDate(2024, 3, 1), QTime(14, 5, 9), Qt::LocalTime);
        // Month, day and time parts are padded to two digits, so 3 becomes 03 and 9 becomes 09,
        // and names sort by time.
        QCOMPARE(DictionaryExport::proposedFileName(local), QString("dictionary_rules_2024-03-01_14-05-09.csv"));
    }
};

WT_TEST(TestDictionaryImport)
#include "TestDictionaryImport.moc"
