// What an action's type and script read on screen: a web address as what it opens.
#include "actions/ActionDetailsModal.h"
#include "actions/ActionTypeText.h"
#include "actions/CustomActionRow.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QTest>

namespace {
const QString kLiteral = QStringLiteral("NSWorkspace.shared.open(URL(string: \"https://example.org/cal\")!)");
// The address is spread over three statements: the base text ends in "?q=", and the query arrives
// through a variable whose own definition holds {{query}}. To read it as one address, both
// definitions have to be followed.
const QString kComposed = QStringLiteral(
    "let encodedQuery = \"{{query}}\".addingPercentEncoding(withAllowedCharacters: .urlQueryAllowed)!\n"
    "let fullUrl = \"https://chatgpt.com/?q=\" + encodedQuery\nNSWorkspace.shared.open(URL(string: fullUrl)!)");
}  // namespace

// The first two tests are tables over the plain functions of ActionTypeText. The last one checks
// that the row and the details modal show those same words.
class TestActionTypeText : public QObject {
    Q_OBJECT
private slots:
    void typesReadInWords_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("name");
        QTest::newRow("web address") << "nsworkspace" << "OPEN" << "Web Address";
        QTest::newRow("shell") << "shell" << "SHELL" << "Shell Script";
        QTest::newRow("applescript") << "applescript" << "APPLESCRIPT" << "AppleScript";
        // A type without words of its own falls back to the stored text: the badge puts it in
        // capitals, the name keeps it as it is.
        QTest::newRow("unknown as stored") << "Python" << "PYTHON" << "Python";
    }
    void typesReadInWords() {
        QFETCH(QString, type);
        QFETCH(QString, badge);
        QFETCH(QString, name);
        QCOMPARE(ActionTypeText::badge(type), badge);
        QCOMPARE(ActionTypeText::name(type), name);
    }

    void detailLineNamesTheAddress_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("line");
        QTest::newRow("literal address") << "nsworkspace" << kLiteral << "Opens https://example.org/cal";
        QTest::newRow("address with a variable")
            << "nsworkspace" << "NSWorkspace.shared.open(URL(string: \"{{url}}\")!)" << "Opens {{url}}";
        QTest::newRow("base and spoken query") << "nsworkspace" << kComposed << "Opens https://chatgpt.com/?q={{query}}";
        // Nothing here says what encodedQuery holds, so no full address can be put together. The
        // line then shows the script unchanged rather than half an address.
        QTest::newRow("base without its query") << "nsworkspace" << "let fullUrl = \"https://a.example\" + encodedQuery"
                                                << "let fullUrl = \"https://a.example\" + encodedQuery";
        QTest::newRow("unreadable script as stored") << "nsworkspace" << "echo hi" << "echo hi";
        // The same script reads "Opens ..." under nsworkspace, so this row proves that the type
        // decides, not the look of the script.
        QTest::newRow("a shell script is never rewritten") << "shell" << kLiteral << kLiteral;
    }
    void detailLineNamesTheAddress() {
        QFETCH(QString, type);
        QFETCH(QString, script);
        QFETCH(QString, line);
        QCOMPARE(ActionTypeText::detailLine(type, script), line);
    }

    // The row and the details show the words; the stored action is untouched.
    void rowAndDetailsShowTheWords() {
        // The fields are filled by position, so a change in the order of CustomAction's members
        // has to be followed here.
        CustomAction own{"A1", "Team Calendar", "show the calendar", kLiteral, "nsworkspace", QDateTime(), true};
        CustomActionRow row(own, true);
        row.resize(640, row.sizeHint().height());
        QCOMPARE(row.shownScript(), QStringLiteral("Opens https://example.org/cal"));
        // The badge is as wide as the word "OPEN".
        CustomAction word = own;
        // "open" is not a known type, so its badge is the stored word in capitals, "OPEN". Both
        // rows then measure the same text, and a badge sized for the stored "nsworkspace" would
        // come out with another width.
        word.executionType = QStringLiteral("open");
        CustomActionRow sameWord(word, true);
        sameWord.resize(row.size());
        QCOMPARE(row.typeBadgeRect().width(), sameWord.typeBadgeRect().width());

        Action a;
        a.name = "Web Search";
        a.trigger = "search for";
        a.executionType = "nsworkspace";
        a.script = kComposed;
        ActionDetailsModal modal(a);
        QCOMPARE(modal.windowTitle(), QStringLiteral("Web Search"));
        QVERIFY(!modal.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(modal.windowFlags().testFlag(Qt::CustomizeWindowHint));
        QStringList texts;
        for (QLabel* l : modal.findChildren<QLabel*>()) texts << l->text();
        QVERIFY2(texts.contains("Web Address"), qPrintable(texts.join('|')));
        QCOMPARE(modal.findChild<QLabel*>("detailsScript")->text(), QStringLiteral("Opens https://chatgpt.com/?q={{query}}"));
        // Checked over every label and in any case, so neither the stored type nor a line of the
        // script can show up anywhere in the modal.
        for (const QString& t : texts) QVERIFY2(!t.contains("NSWorkspace", Qt::CaseInsensitive), qPrintable(t));
    }
};

WT_TEST(TestActionTypeText)
#include "TestActionTypeText.moc"
