// A test function that never returns, to show that the test runner ends a hung
// test's process at once with one line naming it (see check.sh beside this file).
#include "support/TestRegistry.h"

#include <QTest>

class TestHangOnPurpose : public QObject {
    Q_OBJECT
private slots:
    void passesFirst() { QVERIFY(true); }
    void hangsForever() {
        for (;;) QTest::qWait(50);
    }
};

WT_TEST(TestHangOnPurpose)
#include "main.moc"
