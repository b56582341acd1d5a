/*
 * Checks the one-line timing summary of NetworkMetrics for new and reused connections, with and
 * without phase times.
 */
#include "support/TestRegistry.h"
#include "transcription/NetworkMetrics.h"

#include <QTest>

class TestNetworkMetrics : public QObject {
    Q_OBJECT
private slots:
    void summary_data() {
        QTest::addColumn<bool>("reused");
        QTest::addColumn<bool>("phases");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new connection lists every phase") << false << true
                                                        << "DNS: 3ms | TCP: 4ms | TLS: 5ms | Request: 6ms | Response: 7ms | Total: 40ms";
        // The test sets DNS, TCP and TLS times here too, so they must be left out because of the
        // reuse flag and not because they are missing.
        QTest::newRow("reused leaves out DNS, TCP, TLS") << true << true
                                                     << "Connection: REUSED | Request: 6ms | Response: 7ms | Total: 40ms";
        QTest::newRow("no phases, new") << false << false << "";
        QTest::newRow("no phases, reused") << true << false << "Connection: REUSED";
    }
    void summary() {
        QFETCH(bool, reused);
        QFETCH(bool, phases);
        QFETCH(QString, expected);
        NetworkMetrics m;
        m.reusedConnection = reused;
        if (phases) {
            // Each value is different, so swapped phases would show. The phases add up to 25 while
            // the total is 40, which proves that the total is printed from its own field and not
            // summed.
            m.dnsMs = 3;
            m.tcpMs = 4;
            m.tlsMs = 5;
            m.requestMs = 6;
            m.responseMs = 7;
            m.totalMs = 40;
        }
        QCOMPARE(m.logSummary(), expected);
    }
};

WT_TEST(TestNetworkMetrics)
#include "TestNetworkMetrics.moc"
