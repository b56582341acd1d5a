/*
 * Checks how SpeechGate combines the detector's answer, the recorder's flag and the loudest
 * recorded level into one yes or no. Which of these inputs count depends on the detection mode, so
 * the table gives each mode its own rows and verdict() builds a gate from each row.
 */
#include "recording/SpeechGate.h"
#include "support/TestRegistry.h"

#include <QTest>

using Mode = SpeechDetectionService::DetectionMode;

class TestSpeechGate : public QObject {
    Q_OBJECT
private slots:
    // T = 1/64 throughout, so a level exactly on it compares exactly.
    void verdict_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("detectorSaid");
        QTest::addColumn<bool>("heard");
        QTest::addColumn<float>("recordedMax");
        QTest::addColumn<bool>("speech");
        QTest::newRow("recogniser: the detector's yes") << Mode::appleVAD << true << false << 0.0f << true;
        // With the recogniser in charge, neither the flag nor a loud level can overrule its no.
        QTest::newRow("recogniser: the detector's no holds over the recorder's flag")
            << Mode::appleVAD << false << true << 0.5f << false;
        QTest::newRow("level only: the recorder's flag") << Mode::rmsFallback << false << true << 0.0f << true;
        QTest::newRow("level only: the detector's yes whose news is still queued")
            << Mode::rmsFallback << true << false << 0.0f << true;
        // In this mode the level is not consulted: 0.5 is far above T and the answer is still no.
        QTest::newRow("level only: neither") << Mode::rmsFallback << false << false << 0.5f << false;
        QTest::newRow("detection off: the recorder's flag") << Mode::disabled << false << true << 0.0f << true;
        QTest::newRow("detection off: a level above T whose news is still queued")
            << Mode::disabled << false << false << 0.03125f << true;
        // The detector's yes is ignored when detection is off, and the level has to be strictly
        // above T to count.
        QTest::newRow("detection off: a level exactly T is no sound") << Mode::disabled << true << false << 0.015625f
                                                                       << false;
    }
    void verdict() {
        QFETCH(Mode, mode);
        QFETCH(bool, detectorSaid);
        QFETCH(bool, heard);
        QFETCH(float, recordedMax);
        QFETCH(bool, speech);
        const SpeechGate gate{mode, detectorSaid, heard, recordedMax, 0.015625f};
        QCOMPARE(gate.verdict(), speech);
    }
};

WT_TEST(TestSpeechGate)
#include "TestSpeechGate.moc"
