/*
 * Checks when the read-back plays cloud audio, when it falls back to the system voice and when it
 * stays silent. Text given to speak() becomes a request to the local service, and the returned
 * bytes go to a fake player; a refusal or a failed playback sends the text to the fake system
 * voice instead. The two logs, players.log and voice.log, show which one spoke. Tests that expect
 * silence first let every request and queued event finish, so a late answer has had its chance to
 * speak.
 */
#include "CloudVoiceRig.h"
#include "SpeechFakes.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "speech/SpeechSynthesisService.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>

using localservice::ScriptedReply;

namespace {
// The read-back with a cloud voice behind the stand-in vendor.
struct ReadBackRig : CloudVoiceRig {
    // The base class has already stored the key and built the client when this body runs. The
    // engine and voice settings are written before the service that uses them is built.
    explicit ReadBackRig(const QString& key = QStringLiteral("good-key")) : CloudVoiceRig(key) {
        env.defaults->set(SpeechSynthesisService::kEngineKey, SpeechSynthesisService::kCloudEngine);
        env.defaults->set(SpeechSynthesisService::kCloudVoiceKey, QStringLiteral("v-a"));
        speech = std::make_unique<SpeechSynthesisService>(SpeechSynthesisService::Dependencies{
            &voice, env.defaults.get(), &env.secrets, client.get(), players.opener(), {}});
    }
    // Gives /v1/text-to-speech/v-a/stream, matching the cloud voice stored in the constructor.
    QString path() const { return speechPath(QStringLiteral("v-a")); }
    // The body can be any readable text, because the fake player does not decode it but logs it:
    // "mp3-hi" shows up as "play mp3-hi".
    ScriptedReply audio(const QByteArray& bytes, int delayMs = 0) const {
        ScriptedReply r;
        r.headers = {{"Content-Type", "audio/mpeg"}};
        r.body = bytes;
        r.delayMs = delayMs;
        return r;
    }
    VoiceListSynthesizer voice;
    AudioPlayers players;
    // Declared last so that it is destroyed first: it was given pointers to `voice` and to the
    // base class's client, and players it still owns reach into `players` as they go.
    std::unique_ptr<SpeechSynthesisService> speech;
};
}  // namespace

class TestCloudReadBack : public QObject {
    Q_OBJECT
private slots:
    // The vendor's audio plays; its end ends the read-back.
    void cloudAudioPlaysToItsEnd() {
        ReadBackRig rig;
        rig.service.enqueue("POST", rig.path(), rig.audio("mp3-hi"));
        QSignalSpy speaking(rig.speech.get(), &SpeechSynthesisService::isSpeakingChanged);
        rig.speech->speak("Hi");
        QVERIFY(!rig.speech->isSpeaking());  // nothing plays while the audio is on its way
        QTRY_COMPARE(rig.players.log, QStringList{"play mp3-hi"});
        QVERIFY(rig.speech->isSpeaking());
        rig.players.last()->finish(true);
        QVERIFY(!rig.speech->isSpeaking());
        // One change when playback starts and one when it ends; the wait for the download adds
        // none.
        QCOMPARE(speaking.size(), 2);
        QVERIFY(rig.voice.log.isEmpty());
        // Neither the key nor the spoken text may appear in the logs. The text is matched with its
        // quotes, since a bare "Hi" could also be part of another word.
        for (const QString& line : rig.logs.lines()) {
            QVERIFY2(!line.contains("good-key"), qPrintable(line));
            QVERIFY2(!line.contains("'Hi'"), qPrintable(line));
        }
    }

    void lateAnswersAfterStopAreDropped_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("late audio") << 200;
        QTest::newRow("late refusal: no fallback either") << 500;
    }
    // Stopped while the vendor still works: neither its audio nor a fallback speaks.
    void lateAnswersAfterStopAreDropped() {
        QFETCH(int, status);
        ReadBackRig rig;
        ScriptedReply late = status == 200 ? rig.audio("late", 1000)
                                           : ScriptedReply::json(status, R"({"detail":{"message":"busy"}})");
        // Gives the refusal the same delay as the audio, so both rows are stopped before their
        // answer comes.
        late.delayMs = 1000;
        rig.service.enqueue("POST", rig.path(), late);
        rig.speech->speak("Hi");
        // Makes sure the request has arrived, so the stop falls between the request and its
        // delayed answer and not before anything was sent.
        QVERIFY(rig.service.waitForRequests("POST", rig.path(), 1));
        rig.speech->stopSpeaking();
        QVERIFY(rig.settled());
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.players.log.isEmpty());
        QVERIFY(rig.voice.log.isEmpty());
        QVERIFY(!rig.speech->isSpeaking());
        // The rig starts without a stored error, so a late refusal that was still processed could
        // show up here.
        QVERIFY(!rig.env.defaults->containsStored(ElevenLabsService::kLastErrorKey));
    }

    // A newer read-back replaces one whose audio is still downloading: only the newer plays.
    void onlyTheNewestReadBackPlays() {
        ReadBackRig rig;
        // The older answer is held back for 500 ms and the newer is not, so an old answer that was
        // not dropped would arrive after "play two" and add a second entry.
        rig.service.enqueue("POST", rig.path(), rig.audio("one", 500));
        rig.service.enqueue("POST", rig.path(), rig.audio("two"));
        rig.speech->speak("one");
        // Waiting here makes sure "one" takes the delayed reply before "two" is requested.
        QVERIFY(rig.service.waitForRequests("POST", rig.path(), 1));
        rig.speech->speak("two");
        QTRY_COMPARE(rig.players.log, QStringList{"play two"});
        QVERIFY(rig.settled());
        QVERIFY(testing_support::drainPostedEvents());
        // Compared again once everything has arrived, because the first comparison can pass while
        // the older answer is still on its way.
        QCOMPARE(rig.players.log, QStringList{"play two"});
        QVERIFY(rig.voice.log.isEmpty());
    }

    void fallsBackToTheSystemVoice_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("playable");
        QTest::addColumn<QString>("storedError");  // "-": left as it was; "": removed
        QTest::newRow("refused key: the read-back's error replaces the client's")
            << "bad-key" << true << "API Error: Invalid API key";
        QTest::newRow("empty key: nothing stored") << "" << true << "-";
        QTest::newRow("audio that cannot be played: the vendor's success cleared the error")
            << "good-key" << false << "";
    }
    void fallsBackToTheSystemVoice() {
        QFETCH(QString, key);
        QFETCH(bool, playable);
        QFETCH(QString, storedError);
        ReadBackRig rig(key);
        // A known starting value separates the three outcomes: still "before" if untouched, empty
        // if removed, or the new message if replaced.
        rig.env.defaults->set(ElevenLabsService::kLastErrorKey, QStringLiteral("before"));
        // No reply is enqueued in this test, so the outcome depends on the key and, for the good
        // key, on how playback ends.
        rig.speech->speak("Hi");
        if (!playable) {
            // last() is null until the audio has arrived and a player has been made for it.
            QTRY_VERIFY(rig.players.last());
            rig.players.last()->finish(false);  // the player finds out while it plays
        }
        // The exact match also shows that the cloud voice id is not passed on: the fake would have
        // logged "speak Hi as v-a".
        QTRY_COMPARE(rig.voice.log, QStringList{"speak Hi"});
        QVERIFY(rig.speech->isSpeaking());
        QCOMPARE(rig.env.defaults->stringOr(ElevenLabsService::kLastErrorKey),
                 storedError == "-" ? QStringLiteral("before") : storedError);
    }

    // Bytes that are no MP3 are refused before the decoder sees them, so the fallback speaks.
    void cloudAudioForm_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        // The length is given because the literal contains a zero byte, at which a QByteArray
        // built without a length would end.
        QTest::newRow("ID3 tag") << QByteArray("ID3\x04\x00", 5) << true;
        QTest::newRow("MPEG-1 layer III frame") << QByteArray("\xFF\xFB\x90\x64", 4) << true;
        // This row and the next differ from the valid frame only in the third byte, whose upper
        // four bits hold the bitrate index: 9 in the valid frame, F here and 0 in the next.
        QTest::newRow("bad bitrate index") << QByteArray("\xFF\xFB\xF0\x64", 4) << false;
        QTest::newRow("free bitrate") << QByteArray("\xFF\xFB\x00\x64", 4) << false;
        // Only the second byte changes, FB to F9, which clears the layer bits.
        QTest::newRow("reserved layer") << QByteArray("\xFF\xF9\x90\x64", 4) << false;
        // 90 becomes 9C: the bitrate index stays 9, but both sample rate bits are now set.
        QTest::newRow("reserved sample rate") << QByteArray("\xFF\xFB\x9C\x64", 4) << false;
        QTest::newRow("text") << QByteArray("oops") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void cloudAudioForm() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(PulseSoundPlayer::looksLikeMpegAudio(bytes), accepted);
    }
};

WT_TEST(TestCloudReadBack)
#include "TestCloudReadBack.moc"
