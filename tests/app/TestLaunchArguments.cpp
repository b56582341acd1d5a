/*
 * Checks that sign-in links are cut down in the process's own argument memory while their full
 * text is kept for the program. A CommandLine builds that memory, LaunchArguments::take() rewrites
 * it in place through argv, and the test then compares the raw bytes. Last, restore() gets the
 * shortened arguments together with what take() returned and must give back the original ones.
 */
#include "app/LaunchArguments.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <vector>

namespace {
// Arguments laid out as the kernel does: one block of NUL-terminated strings,
// which is what /proc/<pid>/cmdline shows.
struct CommandLine {
    QByteArray block;
    std::vector<char*> argv;

    explicit CommandLine(const QList<QByteArray>& arguments) {
        // The block has to be complete before any pointer is taken, since appending can move the
        // buffer. For the same reason nothing may be added to it once argv is filled.
        for (const QByteArray& a : arguments) block += a + '\0';
        qsizetype at = 0;
        for (const QByteArray& a : arguments) {
            argv.push_back(block.data() + at);
            at += a.size() + 1;
        }
        // As in main(), argv ends with a null pointer, which argc() leaves out of its count.
        argv.push_back(nullptr);
    }
    int argc() const { return int(argv.size()) - 1; }
};
}  // namespace

class TestLaunchArguments : public QObject {
    Q_OBJECT
private slots:
    // What every local user can read of the process afterwards, and what the program keeps.
    void linksLeaveTheCommandLine_data() {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("cmdline");  // NULs shown as '|'
        QTest::addColumn<QStringList>("links");
        // The link has 30 characters and 17 stay, so 13 are zeroed; with the string's own
        // terminator that shows as 14 bars.
        QTest::newRow("sign-in link")
            << QList<QByteArray>{"wispertail", "wispertail://auth?token=SeCrEt"}
            << QByteArray("wispertail|wispertail://auth||||||||||||||") << QStringList{"wispertail://auth?token=SeCrEt"};
        // Dropping "me:pw@" moves "auth" to the left: 36 characters become 17, leaving 19 zeroed
        // bytes plus the terminator, 20 bars.
        QTest::newRow("fragment and user info")
            << QList<QByteArray>{"wispertail", "wispertail://me:pw@auth#token=SeCrEt"}
            << QByteArray("wispertail|wispertail://auth||||||||||||||||||||") << QStringList{"wispertail://me:pw@auth#token=SeCrEt"};
        QTest::newRow("options and plain words stay")
            << QList<QByteArray>{"wispertail", "--relaunch", "-style", "fusion", "Wispertail://auth?token=SeCrEt"}
            << QByteArray("wispertail|--relaunch|-style|fusion|wispertail://auth||||||||||||||")
            << QStringList{"Wispertail://auth?token=SeCrEt"};
        QTest::newRow("unparsable link cut at the query")
            << QList<QByteArray>{"wispertail", "wispertail://a uth?token=SeCrEt"}
            << QByteArray("wispertail|wispertail://a uth||||||||||||||") << QStringList{"wispertail://a uth?token=SeCrEt"};
        // Both links shrink to the same text, so restore() cannot tell them apart by content and
        // has to keep their order. The second is one character longer and leaves 15 bars.
        QTest::newRow("two links")
            << QList<QByteArray>{"wispertail", "wispertail://auth?token=SeCrEt", "wispertail://auth?token=SeCrEt2"}
            << QByteArray("wispertail|wispertail://auth||||||||||||||wispertail://auth|||||||||||||||")
            << QStringList{"wispertail://auth?token=SeCrEt", "wispertail://auth?token=SeCrEt2"};
    }
    void linksLeaveTheCommandLine() {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, cmdline);
        QFETCH(QStringList, links);
        CommandLine line(arguments);
        const LaunchArguments::Taken taken = LaunchArguments::take(line.argc(), line.argv.data());
        QByteArray shown = line.block;
        // The copy detaches when it is changed, so line.block keeps its real NULs for the checks
        // and for the argv pointers.
        shown.replace('\0', '|');
        QCOMPARE(shown, cmdline);
        QVERIFY(!line.block.contains("SeCrEt"));
        QCOMPARE(taken.links, links);

        // The toolkit's view of the arguments (its own options gone), with the links put back.
        QStringList seen;
        for (int i = 1; i < line.argc(); ++i) seen << QString::fromLocal8Bit(line.argv[std::size_t(i)]);
        seen.removeAll(QStringLiteral("-style"));
        // Removing the toolkit's options shifts positions: in that row the link is argument 4 in
        // argv but entry 1 here, so restore() cannot rely on argv indexes.
        seen.removeAll(QStringLiteral("fusion"));
        QStringList expected;
        for (qsizetype i = 1; i < arguments.size(); ++i)
            if (arguments[i] != "-style" && arguments[i] != "fusion") expected << QString::fromLocal8Bit(arguments[i]);
        QCOMPARE(LaunchArguments::restore(seen, taken), expected);
    }
};

WT_TEST(TestLaunchArguments)
#include "TestLaunchArguments.moc"
