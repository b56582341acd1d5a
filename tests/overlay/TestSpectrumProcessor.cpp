/*
 * Checks how a stream of PCM buffers turns into 16 band levels. The timing and delivery tests go
 * through ProcessorRig: a manual clock moves on, process() takes or drops a buffer, the queued
 * analysis of an accepted one runs, and its levels come back through the main queue. Because time
 * moves only when a test says so, the 16 ms throttle gives exact counts. Two counters are kept
 * apart: accepted buffers, which passed the throttle, and deliveries, which also gave levels. The
 * band arithmetic is checked by calling analyse() directly.
 */
#include "overlay/OverlayAudioFeed.h"
#include "overlay/OverlayTestSupport.h"
#include "overlay/WaveformAudioProcessor.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <limits>
#include <thread>

using namespace overlay_test;

namespace {
// A processor on a manual clock; feed() lets 20 ms pass, hands a buffer over and
// waits until its levels have arrived on the main thread.
struct ProcessorRig {
    // Declared before processor, which is built with env.clock and is destroyed first.
    TestEnvironment env;
    WaveformAudioProcessor processor{env.clock};
    QList<float> delivered;
    int deliveries = 0;
    // The callback captures this, so a rig must stay where it was built and not be copied or
    // moved.
    ProcessorRig() {
        processor.onLevelsUpdated = [this](const QList<float>& levels) {
            delivered = levels;
            ++deliveries;
        };
    }
    // The default of 20 ms is longer than the 16 ms throttle, so consecutive feeds with it are
    // accepted; the throttle tests pass their own gap.
    void feed(const PcmBufferRef& buffer, std::int64_t afterMs = 20) {
        env.clock.advance(afterMs);
        processor.process(buffer);
        settle();
    }
    // The order matters: levels reach the main queue from an analysis, so draining first could
    // miss those of an analysis still running.
    void settle() {
        processor.waitForQueuedAnalyses();
        drainMainQueue();
    }
};
}  // namespace

class TestSpectrumProcessor : public QObject {
    Q_OBJECT
private slots:
    void bandEdges_data() {
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("firstBin");
        QTest::addColumn<int>("bins");
        // Neighbouring bands may share an edge bin: band 0 covers bins 2 to 4 and band 1 bins 4 to
        // 8. The last band ends at bin 74 + 6 - 1 = 79.
        const int table[16][2] = {{2, 3},  {4, 5},  {8, 5},  {12, 5}, {16, 6}, {21, 6}, {26, 5}, {30, 6},
                                  {35, 7}, {41, 6}, {46, 6}, {51, 7}, {57, 6}, {62, 7}, {68, 7}, {74, 6}};
        for (int i = 0; i < 16; ++i)
            QTest::addRow("band %d", i) << i << table[i][0] << table[i][1];
    }
    void bandEdges() {
        QFETCH(int, band);
        QFETCH(int, firstBin);
        QFETCH(int, bins);
        QCOMPARE(WaveformAudioProcessor::bandEdges()[band].firstBin, firstBin);
        QCOMPARE(WaveformAudioProcessor::bandEdges()[band].binCount, bins);
    }

    void throttleLetsOneBufferThroughPer16Ms_data() {
        QTest::addColumn<QList<int>>("gaps");  // ms before each buffer
        QTest::addColumn<int>("analysed");
        // The wait counts from the processor's creation, so even a first buffer can be dropped.
        QTest::newRow("within 16 ms of creation") << QList<int>{10} << 0;
        QTest::newRow("10 ms apart: one") << QList<int>{20, 10} << 1;
        QTest::newRow("20 ms apart: both") << QList<int>{20, 20} << 2;
        QTest::newRow("exactly 16 ms apart: both") << QList<int>{16, 16} << 2;
        QTest::newRow("15 ms apart: one") << QList<int>{16, 15} << 1;
        // The buffer at 20 ms is accepted and the one at 30 ms dropped; the one at 40 ms is 20 ms
        // after the last accepted one, so it passes.
        QTest::newRow("a dropped buffer does not restart the wait") << QList<int>{20, 10, 10} << 2;
    }
    void throttleLetsOneBufferThroughPer16Ms() {
        QFETCH(QList<int>, gaps);
        QFETCH(int, analysed);
        ProcessorRig rig;
        for (int gap : gaps) rig.feed(binSine(10, 0.5F), gap);
        QCOMPARE(rig.deliveries, analysed);
        QCOMPARE(rig.processor.acceptedBuffers(), analysed);
    }

    void throttleIsOneStepAcrossThreads() {
        ProcessorRig rig;
        rig.env.clock.advance(20);
        std::atomic<bool> go{false};
        std::vector<std::thread> callers;
        // Declared after callers so that it runs before they are destroyed when the test leaves
        // early: it lets the spinning threads go and joins them, since destroying a joinable
        // std::thread ends the program. After the normal joins below it finds nothing to join.
        const testing_support::ScopeExit join([&] {
            go = true;
            for (std::thread& t : callers)
                if (t.joinable()) t.join();
        });
        for (int i = 0; i < 4; ++i)
            callers.emplace_back([&] {
                while (!go) std::this_thread::yield();
                for (int k = 0; k < 50; ++k) rig.processor.process(binSine(10, 0.5F));
            });
        go = true;
        for (std::thread& t : callers) t.join();
        rig.settle();
        QCOMPARE(rig.processor.acceptedBuffers(), 1);  // the clock stood still: one of 200
        QCOMPARE(rig.deliveries, 1);
    }

    void onlyTheLast1024SamplesCount() {
        ProcessorRig rig;
        // 3072 frames of a loud low tone, then 1024 of a tone in band 15.
        auto buffer = std::make_shared<PcmBuffer>(AudioFormat{48000, 1, SampleFormat::float32}, 4096);
        const PcmBufferRef low = binSine(3, 0.9F, 3072);
        const PcmBufferRef high = binSine(76, 0.5F, 1024);
        std::copy_n(low->floatChannelData(0), 3072, buffer->floatChannelData(0));
        std::copy_n(high->floatChannelData(0), 1024, buffer->floatChannelData(0) + 3072);
        buffer->setFrameLength(4096);
        rig.feed(buffer);
        QCOMPARE(rig.deliveries, 1);
        // Had the first 3072 frames counted, the tone on bin 3 would have lifted band 0 off the
        // floor.
        QCOMPARE(rig.delivered.at(0), 0.005F);
        QCOMPARE(rig.delivered.at(15), 1.0F);
        // 1023 frames: accepted by the throttle, too short to analyse.
        rig.feed(binSine(3, 0.9F, 1023));
        QCOMPARE(rig.deliveries, 1);
        QCOMPARE(rig.processor.acceptedBuffers(), 2);
    }

    void aBandAtFullThenSilenceDecaysToTheFloor() {
        ProcessorRig rig;
        rig.feed(silence());
        QCOMPARE(rig.delivered, QList<float>(16, 0.005F));  // a first buffer of silence
        rig.feed(binSine(3, 0.5F));  // bin 3: band 0 (bins 2 to 4) only
        QCOMPARE(rig.delivered.at(0), 1.0F);
        QCOMPARE(rig.delivered.at(1), 1.0F);  // bin 4 is shared with band 1
        QVERIFY(rig.delivered.at(15) < 0.05F);
        float expected = 1.0F;
        // 0.78^21 is about 0.0054 and 0.78^22 about 0.0042, so the floor of 0.005 takes over
        // exactly at update 22. Deliveries add up to 1 silence + 1 tone + 22 silences = 24.
        for (int update = 1; update <= 22; ++update) {
            rig.feed(silence());
            expected *= WaveformAudioProcessor::decayConstant;
            if (update == 1) QVERIFY(std::abs(rig.delivered.at(0) - 0.78F) < 1e-6);
            if (update == 2) QVERIFY(std::abs(rig.delivered.at(0) - 0.6084F) < 1e-6);
            if (update < 22) {
                QCOMPARE(rig.delivered.at(0), expected);
                QVERIFY(rig.delivered.at(0) > 0.005F);
            }
        }
        QCOMPARE(rig.delivered.at(0), 0.005F);  // 0.78^22 is below the floor
        QCOMPARE(rig.deliveries, 24);
    }

    // A sine on a bin puts |X| = A · 512 · 0.8165 there (the transform is not scaled)
    // and half of it on each neighbour. The same mean in band 0 and band 15: band 15
    // stands √2.5 times as high.
    void bandLevelsFollowTheUnscaledMagnitudesAndTheirWeights() {
        ProcessorRig rig;
        WaveformAudioProcessor::Levels low{};
        WaveformAudioProcessor::Levels high{};
        const float a = 0.0005F;
        QVERIFY(rig.processor.analyse(*binSine(3, a), low));  // bins 2, 3, 4: mean 2/3 of the peak
        WaveformAudioProcessor other(rig.env.clock);
        QVERIFY(other.analyse(*binSine(77, 2 * a), high));  // bins 76, 77, 78 of six: mean 1/3 of twice the peak
        // The peak is 0.0005 * 512 * 0.8165, about 0.209; 2/3 of it times 1.5 is 0.209 again, and
        // the root gives about 0.457 for band 0. Band 15 then comes to about 0.723.
        const double peak = a * 512 * 0.8165;
        QVERIFY2(std::abs(low[0] - std::sqrt(2.0 / 3 * peak * 1.5)) < 1e-3, qPrintable(QString::number(low[0])));
        QVERIFY(std::abs(high[15] / low[0] - std::sqrt(2.5)) < 1e-3);
        // A level capped at 1 would hide the ratio, hence the small amplitude.
        QVERIFY(low[0] < 1 && high[15] < 1);
    }

    void samplesThatAreNotNumbersGiveTheFloor() {
        ProcessorRig rig;
        rig.feed(constant(std::numeric_limits<float>::quiet_NaN()));
        QCOMPARE(rig.delivered, QList<float>(16, 0.005F));
        rig.feed(binSine(3, 0.5F));
        rig.feed(constant(std::numeric_limits<float>::quiet_NaN()));
        QVERIFY(std::abs(rig.delivered.at(0) - 0.78F) < 1e-6);  // the held value is higher
    }

    void otherChannelsAreIgnored() {
        ProcessorRig rig;
        rig.feed(sine(3 * 48000.0 / 1024, 0, 1024, 48000, 2, 0.9F));
        QCOMPARE(rig.delivered, QList<float>(16, 0.005F));
    }

    void integerBuffersAreIgnored() {
        ProcessorRig rig;
        auto integers = std::make_shared<PcmBuffer>(AudioFormat{48000, 1, SampleFormat::int16}, 1024);
        integers->setFrameLength(1024);
        rig.feed(integers);
        QCOMPARE(rig.deliveries, 0);
    }

    // The audio thread and the recorder's main-thread update carry the same buffers.
    void aBufferFromBothRoadsIsAnalysedOnce() {
        ProcessorRig rig;
        OverlayAudioFeed::shared().setProcessor(&rig.processor);
        // The feed is shared by the whole process, so the processor must be signed out before rig
        // is destroyed, also when a check fails halfway.
        const testing_support::ScopeExit signOut([&] { OverlayAudioFeed::shared().clearProcessor(&rig.processor); });
        rig.env.clock.advance(20);
        for (int i = 0; i < 5; ++i) {
            const PcmBufferRef buffer = binSine(10, 0.5F);
            std::thread audio([&] { OverlayAudioFeed::shared().deliver(buffer); });
            audio.join();
            rig.env.clock.advance(17);
            // 17 ms after the first delivery the throttle alone would let this buffer in; only
            // being recognised as the same one keeps the count at 5. The 4 ms that follow make 21
            // ms to the next new buffer.
            rig.processor.process(buffer);  // the main-thread road, later than the throttle's 16 ms
            rig.env.clock.advance(4);
        }
        rig.settle();
        QCOMPARE(rig.processor.acceptedBuffers(), 5);
        QCOMPARE(rig.deliveries, 5);
    }

    void levelsArriveOnTheMainThread() {
        ProcessorRig rig;
        QSignalSpy spy(&rig.processor, &WaveformAudioProcessor::levelsUpdated);
        rig.env.clock.advance(20);
        std::thread audio([&] { rig.processor.process(binSine(10, 0.5F)); });
        audio.join();
        // The analysis is finished here, yet its levels are still queued; that is what makes the
        // zero below conclusive.
        rig.processor.waitForQueuedAnalyses();
        QCOMPARE(spy.count(), 0);  // not before the main thread runs
        drainMainQueue();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QList<float>>().size(), 16);
    }
};

WT_TEST(TestSpectrumProcessor)
#include "TestSpectrumProcessor.moc"
