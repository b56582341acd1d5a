// Scripted dictations through the recorder against the stand-in service, then the
// next start: what the history keeps of them.
#include "FakeAudioFilePlayer.h"

#include "recording/RecorderRig.h"
#include "support/TestRegistry.h"

#include <QFileInfo>
#include <QTest>

class TestHistoryDictations : public QObject {
    Q_OBJECT
private slots:
    // A failed dictation whose recording is kept stays failed across a restart, with
    // its file, and plays.
    void aKeptFailureSurvivesTheNextStartAndPlays() {
        RecorderRig rig([](Defaults& d) { d.set(QStringLiteral("keep_audio_recordings"), true); });
        rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                            localservice::ScriptedReply::json(500, R"({"success":false,"error":"Server exploded"})"));
        rig.begin();
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(1.0);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QCOMPARE(rig.history->items().size(), 1);
        const TranscriptionHistoryItem failed = rig.history->items().at(0);
        QCOMPARE(failed.status, HistoryItemStatus::failed);
        const QString path = failed.audioFilePath.value_or(QString());
        // The recording is written behind the upload, on the recorder's file queue.
        QTRY_VERIFY2(QFileInfo::exists(path), qPrintable(path));
        rig.history->flushPendingSaves();
        QVERIFY(rig.env.defaults->synchronize());

        // The next start reads the same settings folder.
        Defaults reopened(rig.env.dir.path());
        FakeAudioFilePlayer player(rig.env.clock);
        player.setDuration(path, 1.0);
        TranscriptionHistoryManager next(reopened, rig.env.clock, rig.notifications, rig.recordings.get(), &player);
        QTRY_VERIFY(!next.isLoading());
        QCOMPARE(next.items().size(), 1);
        const TranscriptionHistoryItem again = next.items().at(0);
        QCOMPARE(again.status, HistoryItemStatus::failed);
        QCOMPARE(again.errorMessage, failed.errorMessage);
        QCOMPARE(again.audioFilePath, failed.audioFilePath);
        QVERIFY(!again.isSuccessfulOffline && !again.isOffline);
        QCOMPARE(again.date, failed.date);
        QCOMPARE(again.text, failed.text);

        next.playAudio(again);
        QTRY_VERIFY(next.isPlaying());
        QCOMPARE(player.opened, QStringList{path});
        next.deleteItem(again);
        next.flushPendingSaves();
        QTRY_VERIFY(!QFileInfo::exists(path));  // removed on a queue of its own
        next.stopPlayback();
    }
};

WT_TEST(TestHistoryDictations)
#include "TestHistoryDictations.moc"
