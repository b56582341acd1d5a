// The rule record: its terms, its stored form field by field, and its raw values.
#include "dictionary/WordReplacement.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <cmath>

// Checks a replacement rule as a plain value: how its search text splits into terms, how a list of
// rules becomes JSON bytes and comes back, what makes two rules differ, and which stored words and
// dates are accepted. Slots with a matching _data slot run once for each row of its table, and the
// others build their own rules. No state passes from one slot to the next, so they can run in any
// order.
class TestWordReplacement : public QObject {
    Q_OBJECT
private slots:
    void terms_data() {
        QTest::addColumn<QString>("searchTerms");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("two") << "gonna|gona" << QStringList{"gonna", "gona"};
        QTest::newRow("spaces trimmed") << " gonna | gona " << QStringList{"gonna", "gona"};
        // The split gives "", "a", "", "b" and "", and the three empty pieces go.
        QTest::newRow("empty pieces dropped") << "|a||b|" << QStringList{"a", "b"};
        QTest::newRow("only a bar") << "|" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        // Pieces are dropped before they are trimmed: " " is not yet empty at that point, so it
        // survives and is then trimmed to "". Swapping the two steps would give two terms here.
        QTest::newRow("emptied by trimming stays") << "a| |b" << QStringList{"a", "", "b"};
        QTest::newRow("tab trimmed, line break kept") << "\ta\t|\nb\n" << QStringList{"a", "\nb\n"};
    }
    void terms() {
        QFETCH(QString, searchTerms);
        QFETCH(QStringList, terms);
        QCOMPARE(WordReplacement::termsOf(searchTerms), terms);
    }

    void theStoredFormHasEveryField() {
        WordReplacement r;
        r.id = QUuid::fromString(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
        r.searchTerms = "a|b";
        r.replacement = "c";
        r.isEnabled = false;
        r.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        r.updatedAt = QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 250), QTimeZone::utc());
        r.spacingOption = SpacingOption::trimRight;
        // The same rule with and without a type goes into one list, which shows both the missing
        // key and the written one.
        WordReplacement typed = r;
        typed.type = QString("name");
        const QByteArray data = StoredReplacements::encode({r, typed});
        const QJsonArray list = QJsonDocument::fromJson(data).array();
        const QJsonObject o = list[0].toObject();
        // keys() returns the names sorted, so the expected list is alphabetical. There is no
        // "type" because this rule has none.
        QCOMPARE(o.keys(), (QStringList{"createdAt", "id", "isEnabled", "replacement", "searchTerms", "spacingOption",
                                        "updatedAt"}));
        // The id was given in lower case with braces; the stored form is upper case without them.
        QCOMPARE(o["id"].toString(), QString("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        QCOMPARE(o["searchTerms"].toString(), QString("a|b"));
        QCOMPARE(o["replacement"].toString(), QString("c"));
        QCOMPARE(o["isEnabled"], QJsonValue(false));
        QCOMPARE(o["createdAt"].toDouble(), 0.0);
        // Dates are stored as seconds from the start of 2001 in UTC. The start of 1970 is
        // 978307200 seconds earlier, and the 250 ms bring it to -978307199.75.
        QCOMPARE(o["updatedAt"].toDouble(), -978307199.75);
        QCOMPARE(o["spacingOption"].toString(), QString("trimRight"));
        QCOMPARE(list[1].toObject()["type"].toString(), QString("name"));
        const auto decoded = StoredReplacements::decode(data);
        QVERIFY(decoded.ok());
        QCOMPARE(decoded.rules, (QList<WordReplacement>{r, typed}));
        // A missing key must come back as no type rather than as an empty one, since the two are
        // unequal.
        QCOMPARE(decoded.rules[0].type, std::nullopt);
    }

    void equalityTakesEveryField() {
        const WordReplacement a = WordReplacement::make("x", "y", SpacingOption::keepSpaces, std::nullopt,
                                                        QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()));
        WordReplacement b = a;
        QCOMPARE(qHash(a), qHash(b));
        // One millisecond is enough to make the rules differ.
        b.updatedAt = b.updatedAt.addMSecs(1);
        QVERIFY(a != b);
        b = a;
        b.type = QString();
        QVERIFY(a != b);  // an empty type is a type
    }

    void storedDates_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("readable");
        QTest::newRow("the reference date") << 0.0 << true;
        QTest::newRow("a fraction") << 1.5 << true;
        QTest::newRow("before 2001") << -1e9 << true;
        QTest::newRow("the bound") << 1e11 << true;
        // This is the next double above 1e11, so the two rows together show that the bound itself
        // still belongs to the readable range.
        QTest::newRow("past the bound") << std::nextafter(1e11, 1e12) << false;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << false;
    }
    void storedDates() {
        QFETCH(double, seconds);
        QFETCH(bool, readable);
        const auto date = StoredReplacements::fromReferenceSeconds(seconds);
        QCOMPARE(date.has_value(), readable);
        // The way back is checked only where a date was read, as an unreadable value leaves
        // nothing to dereference.
        if (date) QCOMPARE(StoredReplacements::referenceSeconds(*date), seconds);
    }

    void rawValues() {
        QStringList raw;
        for (SpacingOption o : SpacingOptions::allCases()) raw << SpacingOptions::rawValue(o);
        // This fixes the order of allCases() as well as the words.
        QCOMPARE(raw, (QStringList{"keep", "trimLeft", "trimRight", "trimBoth"}));
        // The stored word is "keep"; the enumerator's own name is not accepted in its place.
        QCOMPARE(SpacingOptions::fromRawValue("keepSpaces"), std::nullopt);
        QCOMPARE(SpacingOptions::fromRawValue("trimboth"), std::nullopt);
        for (SyncStatus s : {SyncStatus::success, SyncStatus::failed, SyncStatus::inProgress, SyncStatus::never})
            QCOMPARE(SyncStatuses::fromRawValue(SyncStatuses::rawValue(s)), std::optional<SyncStatus>(s));
        QCOMPARE(SyncStatuses::rawValue(SyncStatus::inProgress), QString("inProgress"));
        QCOMPARE(SyncStatuses::fromRawValue("Success"), std::nullopt);
    }
};

WT_TEST(TestWordReplacement)
#include "TestWordReplacement.moc"
