// The sound output's time limits against the test desktop's real PulseAudio: a stream that
// started is held to what is left of its sound plus the margin, not to the start's limit.
#include "platform/AudioInput.h"
#include "platform/linux/PulseSoundOutput.h"
#include "support/SoundServerPause.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <optional>

namespace {
constexpr int kRate = 16000;

// A quiet tone of `seconds`, mono.
std::shared_ptr<const DecodedSound> tone(double seconds) {
    auto sound = std::make_shared<DecodedSound>();
    sound->rate = kRate;
    sound->channels = 1;
    sound->samples.resize(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < sound->samples.size(); ++i) sound->samples[i] = (i / 20) % 2 ? 300 : -300;
    return sound;
}
}  // namespace

class TestSoundOutputIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!SoundServerPause::serverPid()) QSKIP("needs the private desktop's PulseAudio");
    }

    // Started, a sound longer than the start's limit plays to its end.
    void aStartedSoundOutlivesTheStartLimit() {
        PulseSoundOutput output;
        std::optional<PulseSoundOutput::Outcome> outcome;
        QString error;
        QElapsedTimer elapsed;
        elapsed.start();
        const auto playing = output.play(tone(3.0), kRate, 0.1f, 1000,
                                         [&](PulseSoundOutput::Outcome o, const QString& e) {
                                             outcome = o;
                                             error = e;
                                         });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 15000);
        QVERIFY2(*outcome == PulseSoundOutput::Outcome::finished, qPrintable(error));
        QVERIFY2(elapsed.elapsed() >= 1900, qPrintable(QString::number(elapsed.elapsed()) + " ms"));
        QCOMPARE(playing->position(), 3.0);
    }

    // A server that stops answering in the middle of a sound: the stream is given up as
    // unreachable once what was left of it and the margin have passed, not sooner, and not
    // after the whole sound's length from its start.
    void aStallMidSoundEndsAfterWhatWasLeftAndTheMargin() {
        PulseSoundOutput output;
        std::optional<PulseSoundOutput::Outcome> outcome;
        QString error;
        QElapsedTimer elapsed;
        elapsed.start();
        // Six seconds, played from the fourth: two are left.
        const auto playing = output.play(tone(6.0), 4 * kRate, 0.1f, 5000,
                                         [&](PulseSoundOutput::Outcome o, const QString& e) {
                                             outcome = o;
                                             error = e;
                                         });
        QTRY_VERIFY_WITH_TIMEOUT(playing->position() > 4.1, 10000);
        QVERIFY(!outcome);
        SoundServerPause pause;
        QVERIFY(pause.isStopped());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 15000);
        const qint64 took = elapsed.elapsed();
        pause.resume();
        QCOMPARE(*outcome, PulseSoundOutput::Outcome::unreachable);
        QVERIFY2(error.startsWith(AudioInput::kUnreachableText), qPrintable(error));
        qInfo("given up %lld ms after the start", took);
        QVERIFY2(took >= 2000 + PulseSoundOutput::kEndMarginMs - 50, qPrintable(QString::number(took) + " ms"));
        QVERIFY2(took < 2000 + PulseSoundOutput::kEndMarginMs + 3000, qPrintable(QString::number(took) + " ms"));
    }
};

WT_TEST(TestSoundOutputIntegration)
#include "TestSoundOutputIntegration.moc"
