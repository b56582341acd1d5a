// The dictionary CSV: the field splitter, the whole-file reader with its fallbacks,
// the conflict check, the export text and the sample.
#include "dictionary/DictionaryCsv.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QTimeZone>

namespace {
// The timestamp is fixed at 14:05:09 UTC, so the CreatedAt text that theExportText expects does
// not depend on the clock or zone of the machine.
WordReplacement rule(const QString& terms, const QString& replacement) {
    return WordReplacement::make(terms, replacement, SpacingOption::keepSpaces, std::nullopt,
                                 QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9), QTimeZone::utc()));
}
// Ends with its line break so that records can be appended directly. The reader drops the first
// record whatever it says, so a text built without this line would lose its first rule.
const QString kHeader = QStringLiteral("SearchTerms,Replacement,SpacingOption,IsEnabled,Type\n");

// "terms>replacement|spacing|enabled|type" for each item, to compare whole results at once.
QStringList described(const CSVParseResult& r) {
    QStringList out;
    for (const ImportItem& i : r.validItems)
        out << i.searchTerms + ">" + i.replacement + "|" + SpacingOptions::rawValue(i.spacingOption) + "|" +
                   (i.isEnabled ? "on" : "off") + "|" + i.type.value_or("<none>");
    return out;
}
}  // namespace

// Qt Test runs each slot named with _data first and then calls the slot of the same name once per
// row, where QFETCH reads the columns by name. A column's name and type must therefore match in
// both slots.
class TestDictionaryCsv : public QObject {
    Q_OBJECT
private slots:
    void fields_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("plain") << "a,b,c" << QStringList{"a", "b", "c"};
        // A comma always opens another field, even at the end of the record, so n commas outside
        // quotes give n+1 fields and an empty record still gives one.
        QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
        QTest::newRow("empty") << "" << QStringList{""};
        QTest::newRow("quoted comma") << "\"a,b\",c" << QStringList{"a,b", "c"};
        // Within quotes a pair of quotes yields one literal quote and the quoted stretch goes on,
        // so the comma after hi is still text.
        QTest::newRow("doubled quote inside quotes") << "\"say \"\"hi\"\", ok\",x" << QStringList{"say \"hi\", ok", "x"};
        QTest::newRow("empty quoted field") << "\"\",x" << QStringList{"", "x"};
        // Quotes toggle the state anywhere in a field and are dropped. Here the first one opens
        // after a, the comma between b and c becomes text, the second closes, and the next comma
        // splits: "ab,cd" and "e".
        QTest::newRow("quotes mid-field switch the comma off") << "a\"b,c\"d,e" << QStringList{"ab,cd", "e"};
        QTest::newRow("an unmatched quote takes the rest") << "\"a,b,c" << QStringList{"a,b,c"};
        QTest::newRow("line break inside quotes") << "\"a\nb\",c" << QStringList{"a\nb", "c"};
    }
    void fields() {
        QFETCH(QString, record);
        QFETCH(QStringList, fields);
        QCOMPARE(DictionaryCsv::parseCSVLine(record), fields);
    }

    // The skipped column counts rejected records only. Blank lines are passed over without being
    // counted, and so is the header.
    void files_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("skipped");
        QTest::newRow("empty file") << "" << QStringList{} << 0;
        QTest::newRow("header only") << kHeader << QStringList{} << 0;
        QTest::newRow("header without line break") << kHeader.trimmed() << QStringList{} << 0;
        // The header is recognised by position, not by its words: "a,b" is taken as the header and
        // only "c,d" becomes an item.
        QTest::newRow("no header loses the first record") << "a,b\nc,d" << QStringList{"c>d|keep|on|general"} << 0;
        // The empty line uses up the header's place, so the real header is read as a rule that
        // replaces "SearchTerms" with "Replacement".
        QTest::newRow("an empty first line makes the header a record")
            << "\nSearchTerms,Replacement\n" << QStringList{"SearchTerms>Replacement|keep|on|general"} << 0;
        QTest::newRow("CRLF reads like LF") << "h\r\na,b,trimLeft\r\n\r\nc,d\r\n"
                                            << QStringList{"a>b|trimLeft|on|general", "c>d|keep|on|general"} << 0;
        // Seven pieces separated by U+2028, U+0085, U+2029, vertical tab, form feed and a lone
        // carriage return: the header "h" and six records.
        QTest::newRow("every line-break character") << "h\u2028a,b\u0085c,d\u2029e,f\x0b" "g,h\x0c" "i,j\rk,l"
            << QStringList{"a>b|keep|on|general", "c>d|keep|on|general", "e>f|keep|on|general",
                           "g>h|keep|on|general", "i>j|keep|on|general", "k>l|keep|on|general"} << 0;
        // The four skipped are "single" with no second field, ",b" with no terms, "a," with no
        // replacement, and the quoted blanks, which are empty once trimmed. The lines of only
        // spaces or a tab are ignored instead.
        QTest::newRow("rejected and ignored lines")
            << kHeader + "single\n,b\na,\n   \n\t\n\"  \",x\nok,fine" << QStringList{"ok>fine|keep|on|general"} << 4;
        QTest::newRow("quoted comma stays one field") << kHeader + "\"a,b\",c,trimBoth"
                                                      << QStringList{"a,b>c|trimBoth|on|general"} << 0;
        // Without quotes b becomes the replacement, c is an unknown spacing and falls back to
        // keep, and "trimBoth" lands in the enabled column, where it does not count as true and
        // turns the rule off.
        QTest::newRow("unquoted comma shifts the columns") << kHeader + "a,b,c,trimBoth"
                                                           << QStringList{"a>b|keep|off|general"} << 0;
        // Trimming works on the field's content after its quotes are gone, and only at the ends:
        // the spaces around the bar stay.
        QTest::newRow("fields trimmed after the quotes")
            << kHeader + "  \" a | b \" ,\" c \"" << QStringList{"a | b>c|keep|on|general"} << 0;
        QTest::newRow("line break inside quotes") << kHeader + "\"a\",\"one\ntwo\"\nb,c"
                                                  << QStringList{"a>one\ntwo|keep|on|general", "b>c|keep|on|general"} << 0;
        // The first record has seven quotes, so its last one is still open at the line break, and
        // the six on the next line cannot close it by the end of the text. The reader then ends
        // the record at the line break. The swallowed commas leave one long replacement, and the
        // missing columns take their defaults.
        QTest::newRow("an old export with an inner quote keeps its later lines")
            << kHeader + "\"tv\",\"5\" screen\",keep,true,\"general\",2024-01-01 00:00:00\n\"x\",\"y\",keep,true,\"general\",d\n"
            << QStringList{"tv>5 screen,keep,true,general,2024-01-01 00:00:00|keep|on|general",
                           "x>y|keep|on|general"} << 0;
        // Same fallback with nothing after the open quote to close it: the quote is dropped and
        // "c,d" is read as its own record instead of joining the replacement.
        QTest::newRow("a quote left open at the end keeps the later lines")
            << kHeader + "a,\"b\nc,d" << QStringList{"a>b|keep|on|general", "c>d|keep|on|general"} << 0;
        // Letter case does not matter. An empty or unknown value such as "both" gives keep and
        // does not reject the record.
        QTest::newRow("spacing values") << kHeader + "a,1,TRIMLEFT\nb,2,trimright\nc,3,keepSpaces\nd,4,\ne,5,both"
            << QStringList{"a>1|trimLeft|on|general", "b>2|trimRight|on|general", "c>3|keep|on|general",
                           "d>4|keep|on|general", "e>5|keep|on|general"} << 0;
        // True, yes and 1 switch a rule on in any letter case and after trimming, as does an empty
        // value. Other text switches it off, including "on" and "y".
        QTest::newRow("enabled values") << kHeader + "a,1,keep,TRUE\nb,1,keep,Yes\nc,1,keep,1\nd,1,keep,\n"
                                                     "e,1,keep,false\nf,1,keep,0\ng,1,keep,on\nh,1,keep,y\ni,1,keep, 1 "
            << QStringList{"a>1|keep|on|general", "b>1|keep|on|general", "c>1|keep|on|general",
                           "d>1|keep|on|general", "e>1|keep|off|general", "f>1|keep|off|general",
                           "g>1|keep|off|general", "h>1|keep|off|general", "i>1|keep|on|general"} << 0;
        // Only "general" is brought to lower case; another type keeps its spelling. An empty or
        // absent column gives "general", and columns past the fifth are ignored.
        QTest::newRow("type values") << kHeader + "a,1,keep,true,GENERAL\nb,1,keep,true,Medical\nc,1,keep,true,\n"
                                                  "d,1,keep,true\ne,1,keep,true,x,extra,more"
            << QStringList{"a>1|keep|on|general", "b>1|keep|on|Medical", "c>1|keep|on|general",
                           "d>1|keep|on|general", "e>1|keep|on|x"} << 0;
    }
    void files() {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QFETCH(int, skipped);
        // With no existing rules there is nothing to conflict with, which is why the conflicts
        // must come back empty for each row.
        const CSVParseResult r = DictionaryCsv::parseCSVContent(text, {});
        QCOMPARE(described(r), items);
        QCOMPARE(r.skippedCount, skipped);
        QVERIFY(r.conflicts.isEmpty());
    }

    void theSample() {
        const QByteArray bytes = DictionaryCsv::sampleText().toUtf8();
        // Counts UTF-8 bytes, not characters. Any edit to the sample changes this number, and
        // probably the list of items below too.
        QCOMPARE(bytes.size(), 371);
        QVERIFY(bytes.startsWith("SearchTerms,Replacement,SpacingOption,IsEnabled,Type\nHelo|Helloo|heloo,Hello,keep,true,general\n"));
        // The sample has no final line break, so its last record is ended by the end of the text.
        QVERIFY(bytes.endsWith("\nbtw,by the way,keep,true,general"));
        const CSVParseResult r = DictionaryCsv::parseCSVContent(QString::fromUtf8(bytes), {});
        QCOMPARE(described(r), (QStringList{"Helo|Helloo|heloo>Hello|keep|on|general", "dollar>$|trimLeft|on|general",
                                            "underscore>_|trimBoth|on|general", "Teh|tehe>The|keep|on|general",
                                            "dont>don't|keep|on|general", "cant>can't|keep|on|general",
                                            "wont>won't|keep|on|general", "Dr>Doctor|keep|on|general",
                                            "etc>et cetera|keep|on|general", "btw>by the way|keep|on|general"}));
        QCOMPARE(r.skippedCount, 0);
    }

    void theExportText() {
        QList<WordReplacement> rules{rule("a|b", "x, y"), rule("q", "w")};
        rules[0].spacingOption = SpacingOption::trimRight;
        rules[1].isEnabled = false;
        rules[1].type = QString("Medical");
        // One hour later this is 00:59:59 on 1 January 2025, so the zone shift carries into the
        // date and the year. The 999 milliseconds are cut off, not rounded up.
        rules[1].createdAt = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
        // The offset is in seconds, so 3600 is one hour east of UTC.
        const QTimeZone plusOne(3600);
        // An empty list still yields the header line. It has a sixth column, CreatedAt, which the
        // sample lacks and the reader passes over.
        QCOMPARE(DictionaryCsv::exportText({}, plusOne), QString("SearchTerms,Replacement,SpacingOption,IsEnabled,Type,CreatedAt\n"));
        QCOMPARE(DictionaryCsv::exportText(rules, plusOne),
                 QString("SearchTerms,Replacement,SpacingOption,IsEnabled,Type,CreatedAt\n"
                         "\"a|b\",\"x, y\",trimRight,true,\"general\",2024-03-01 15:05:09\n"
                         "\"q\",\"w\",keep,false,\"Medical\",2025-01-01 00:59:59\n"));
    }

    void exportsReadBack_data() {
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("replacement");
        // The final line break must survive, although the reader trims spaces from the ends of
        // quoted fields.
        QTest::newRow("quotes, comma and a final line break") << "hi" << "say \"hi\", ok\n";
        QTest::newRow("a line break inside") << "two|lines" << "first\nsecond";
        QTest::newRow("CRLF and a quote at each end") << "q" << "\"a\r\nb\"";
        // The reader yields a quote only from a doubled pair, so the two quotes of the terms have
        // to travel as six characters: four for the content and two around it.
        QTest::newRow("only quotes") << "\"\"" << "\"";
        QTest::newRow("bars and commas") << "a,b|c" << ",";
    }
    void exportsReadBack() {
        QFETCH(QString, terms);
        QFETCH(QString, replacement);
        // The plain second rule shows that the first record ended where it should; a quote or line
        // break read wrongly would swallow or split it.
        QList<WordReplacement> rules{rule(terms, replacement), rule("after", "it")};
        rules[0].isEnabled = false;
        rules[0].spacingOption = SpacingOption::trimBoth;
        rules[0].type = QString("Name");
        // No zone is passed here. It can only affect CreatedAt, which an imported item does not
        // hold.
        const CSVParseResult r = DictionaryCsv::parseCSVContent(DictionaryCsv::exportText(rules), {});
        QCOMPARE(r.validItems.size(), 2);
        QCOMPARE(r.validItems[0], (ImportItem{terms, replacement, SpacingOption::trimBoth, false, QString("Name")}));
        QCOMPARE(r.validItems[1], (ImportItem{"after", "it", SpacingOption::keepSpaces, true, QString("general")}));
        QCOMPARE(r.skippedCount, 0);
    }

    void conflicts_data() {
        QTest::addColumn<QString>("importTerms");
        QTest::addColumn<QString>("importReplacement");
        QTest::addColumn<QStringList>("found");  // "<rule index>:<dup|overlap>:<sorted terms>"
        // Existing: 0 "gonna|gona" -> "going to", 1 "a||b" -> "x", 2 "Gonna" -> "going to"
        QTest::newRow("exact duplicate") << "gonna|gona" << "going to" << QStringList{"0:dup:gona,gonna"};
        // A duplicate needs both the terms and the replacement to be equal. Equal terms with
        // another replacement are an overlap.
        QTest::newRow("same terms, other replacement overlap") << "gonna|gona" << "gone" << QStringList{"0:overlap:gona,gonna"};
        QTest::newRow("duplicate compares case") << "gonna|gona" << "Going To" << QStringList{"0:overlap:gona,gonna"};
        // Terms are trimmed before they are compared, so " gona " meets "gona", and only the
        // shared ones are reported, not "new".
        QTest::newRow("shared terms only, trimmed") << " gona |new" << "z" << QStringList{"0:overlap:gona"};
        QTest::newRow("letter case of terms matters") << "GONA" << "z" << QStringList{};
        // An empty piece is no term: a stray bar shares nothing.
        QTest::newRow("empty pieces are no terms") << "q||r" << "z" << QStringList{};
        QTest::newRow("bars and blanks only") << "| \t|" << "z" << QStringList{};
        QTest::newRow("a term beside empty pieces") << "|b|" << "z" << QStringList{"1:overlap:b"};
        // The duplicate is found although the terms hold an empty piece, but that piece is left
        // out of the reported terms.
        QTest::newRow("a duplicate with an empty piece") << "a||b" << "x" << QStringList{"1:dup:a,b"};
        QTest::newRow("several rules") << "gona|Gonna|b" << "z" << QStringList{"0:overlap:gona", "1:overlap:b", "2:overlap:Gonna"};
        // The conflict is made per existing rule, not per matching piece, and its terms hold
        // "gona" once.
        QTest::newRow("a term twice in the record, one conflict") << "gona|x|gona" << "z" << QStringList{"0:overlap:gona"};
        QTest::newRow("rules in list order, whatever the record's order")
            << "Gonna|b|gona" << "z" << QStringList{"0:overlap:gona", "1:overlap:b", "2:overlap:Gonna"};
    }
    void conflicts() {
        QFETCH(QString, importTerms);
        QFETCH(QString, importReplacement);
        QFETCH(QStringList, found);
        // The order matters: the indexes 0, 1 and 2 in the expected strings are positions in this
        // list.
        const QList<WordReplacement> existing{rule("gonna|gona", "going to"), rule("a||b", "x"), rule("Gonna", "going to")};
        const ImportItem item{importTerms, importReplacement, SpacingOption::keepSpaces, true, QString("general")};
        QStringList got;
        for (const ImportConflict& c : DictionaryCsv::detectConflicts(item, existing)) {
            QStringList terms = c.conflictingTerms;
            // Sorted so that the comparison does not rest on the order in which the shared terms
            // are reported.
            terms.sort();
            const int index = int(existing.indexOf(c.existingRule));
            // The two-argument arg fills %2 and %3 in one pass, so a percent sign in a term would
            // not be taken as a placeholder.
            got << QString("%1:%2:%3").arg(index).arg(c.type == ConflictType::exactDuplicate ? "dup" : "overlap", terms.join(','));
            QCOMPARE(c.importItem, item);
        }
        QCOMPARE(got, found);
    }

    // Rules that hold empty pieces share none with a record: the stray bars of a file
    // and of the dictionary make no overlap, while the duplicate of a rule of bars
    // alone is still one.
    void strayBarsMakeNoOverlap() {
        const QList<WordReplacement> existing{rule("teh|0|", "the"), rule("|", "bar"), rule("colour", "color")};
        // 204,800 bars split into nothing but empty pieces. If those counted as terms, this record
        // would overlap both "teh|0|" and "|".
        const QString bars(200 * 1024, u'|');
        const CSVParseResult r =
            DictionaryCsv::parseCSVContent(kHeader + "colour|,colour\n\"" + bars + "\",bars\n|,bar\n||,bar\n", existing);
        // A record whose terms are only bars is still valid: its field is not blank, so it is
        // neither skipped nor ignored.
        QCOMPARE(r.validItems.size(), 4);
        QStringList found;
        for (const ImportConflict& c : r.conflicts)
            found << QString("%1/%2:%3:%4").arg(c.importItem.searchTerms.left(3), c.existingRule.searchTerms,
                                               c.type == ConflictType::exactDuplicate ? "dup" : "overlap",
                                               c.conflictingTerms.join(','));
        // "|,bar" equals the rule "|" in full and is a duplicate with no terms to list. "||,bar"
        // has other terms text, so it gives no conflict, just like the long record of bars.
        QCOMPARE(found, (QStringList{"col/colour:overlap:colour", "|/|:dup:"}));
    }

    // Told from the first record to the last, in order, a bounded number of times.
    void progressOfAReading_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("most");  // reports at most
        // Even with nothing to read there are two reports, both 0 of 0: the opening one and the
        // closing one.
        QTest::newRow("none") << 0 << 2;
        QTest::newRow("one") << 1 << 2;
        QTest::newRow("fewer than a hundred") << 99 << 100;
        // Leaves room for the opening report and one per 50 records, since 5000 / 50 = 100.
        QTest::newRow("many") << 5000 << 101;
    }
    void progressOfAReading() {
        QFETCH(int, records);
        QFETCH(int, most);
        QString text = kHeader;
        for (int i = 0; i < records; ++i) text += QString("t%1,r\n").arg(i);
        QList<std::pair<qsizetype, qsizetype>> told;
        const CSVParseResult r = DictionaryCsv::parseCSVContent(text, {}, nullptr, [&](qsizetype read, qsizetype total) {
            told << std::pair{read, total};
        });
        QCOMPARE(r.validItems.size(), records);
        QVERIFY(told.size() >= 2 && told.size() <= most);
        QCOMPARE(told.first(), (std::pair<qsizetype, qsizetype>{0, records}));
        QCOMPARE(told.last(), (std::pair<qsizetype, qsizetype>{records, records}));
        for (qsizetype i = 1; i < told.size(); ++i) {
            // The count must rise strictly, so no report is repeated. With no records both reports
            // are 0, hence the exception.
            QVERIFY(told.at(i).first > told.at(i - 1).first || (records == 0 && told.at(i).first == 0));
            QCOMPARE(told.at(i).second, qsizetype(records));
        }
    }

    void conflictsGoByRecordThenRule() {
        const QList<WordReplacement> existing{rule("a", "1"), rule("b", "2")};
        // The record "b|a" meets both rules and lists a before b, since the rules' order decides.
        // "new" meets none, and the two equal "a,1" records each give their own conflict, so
        // repeats within the file are not merged.
        const CSVParseResult r = DictionaryCsv::parseCSVContent(kHeader + "b|a,9\nnew,3\na,1\na,1", existing);
        QCOMPARE(r.validItems.size(), 4);
        QStringList order;
        for (const ImportConflict& c : r.conflicts) order << c.importItem.searchTerms + "/" + c.existingRule.searchTerms;
        QCOMPARE(order, (QStringList{"b|a/a", "b|a/b", "a/a", "a/a"}));
    }

    // A set flag stops the reading at the next record.
    void aCancelledReadingStops() {
        const QList<WordReplacement> existing{rule("a", "1")};
        std::atomic<bool> cancelled{false};
        const QString text = kHeader + "a,9\nb,2\n";
        // A flag that is passed but not set changes nothing: both records are read.
        QCOMPARE(DictionaryCsv::parseCSVContent(text, existing, &cancelled).validItems.size(), 2);
        cancelled = true;
        // The flag is set before the reading starts, so not even the first record gets through,
        // and the conflict that "a,9" would have with the existing rule is not reported either.
        const CSVParseResult r = DictionaryCsv::parseCSVContent(text, existing, &cancelled);
        QCOMPARE(r.validItems.size(), 0);
        QCOMPARE(r.conflicts.size(), 0);
    }
};

WT_TEST(TestDictionaryCsv)
#include "TestDictionaryCsv.moc"
