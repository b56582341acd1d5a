// The History pane on the test desktop: a kept M4A plays into the sound server, a
// click on a word seeks to it, and activating another window stops the playback.
#include "../../account/FakeAlertPresenter.h"
#include "app/NotificationCenter.h"
#include "history/HistorySettingsView.h"
#include "history/HistoryViewParts.h"
#include "history/InteractiveTranscriptionView.h"
#include "history/TranscriptionHistoryManager.h"
#include "platform/linux/PulseAudioFilePlayer.h"
#include "platform/linux/SystemClock.h"
#include "recording/AudioConverter.h"
#include "recording/RecordingsManager.h"
#include "support/FakePasteboard.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QtEndian>
#include <cmath>
#include <numbers>

namespace {
// 16 kHz mono 16-bit PCM: a quiet tone of `seconds`.
bool writeTone(const QString& path, double seconds) {
    // The size fields follow from the sample count: 30 s gives 480000 frames and 960000 data
    // bytes, so the RIFF size is 960036. The 36 is what follows that field besides the samples: 4
    // bytes of "WAVE", 24 of the fmt chunk and 8 of the data chunk's head.
    const int rate = 16000;
    const auto frames = static_cast<quint32>(seconds * rate);
    QByteArray data(int(frames * 2), Qt::Uninitialized);
    for (quint32 i = 0; i < frames; ++i) {
        const auto v = static_cast<qint16>(3000 * std::sin(2 * std::numbers::pi * 440.0 * i / rate));
        qToLittleEndian(v, data.data() + 2 * i);
    }
    QByteArray header;
    auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); header.append(b, 4); };
    auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); header.append(b, 2); };
    header += "RIFF";
    u32(36 + quint32(data.size()));
    header += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    header += "data";
    u32(quint32(data.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header + data) == header.size() + data.size();
}

// Streams playing into the sound server now.
int soundServerInputs() {
    // The count is the number of non-empty output lines, so no stream gives 0, while -1 means that
    // pactl did not start or did not finish within 5 s.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {"list", "short", "sink-inputs"});
    if (!pactl.waitForFinished(5000)) return -1;
    return int(QString::fromUtf8(pactl.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}
}  // namespace

// Runs the converter, the player and the history against a live desktop, with fakes for the alerts
// and the pasteboard. It needs a sound server that pactl can query and a window manager that obeys
// xdotool, since the activation steps wait for a real change of the active window.
class TestHistoryPaneIntegration : public QObject {
    Q_OBJECT
private slots:
    void aWordClickSeeksAndAnotherWindowStopsIt() {
        TestEnvironment env;
        QTemporaryDir data;
        SystemClock clock;
        env.platform.clock = &clock;
        Platform::install(env.platform);
        RecordingsManager recordings(clock, data.path());
        const QString wav = QDir(recordings.recordingsDirectory()).filePath("recording-ui.wav");
        const QString m4a = QDir(recordings.recordingsDirectory()).filePath("recording-ui.m4a");
        QVERIFY(writeTone(wav, 30.0));
        // An empty string means success; on failure QCOMPARE prints the text that came back
        // instead.
        QCOMPARE(AudioConverter::convertBlocking(wav, m4a), QString());
        PulseAudioFilePlayer player;
        NotificationCenter notifications;
        // The history is handed the clock, notifications, recordings and player, so they are
        // declared before it: locals are destroyed in reverse order, and these outlive it.
        TranscriptionHistoryManager history(*env.defaults, clock, notifications, &recordings, &player);
        QTRY_VERIFY(!history.isLoading());
        history.addPendingItem("UI-1", TranscriptionMode::transcription, m4a, 30);
        QList<WordTiming> words;
        const QStringList spoken{"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
        // Word i starts at second i, so the target of a seek can be read off the index: "three" is
        // word 2 and starts at 2.0 s.
        for (int i = 0; i < spoken.size(); ++i) words << WordTiming{spoken.at(i), double(i), 1.0};
        history.updateItemStatus("UI-1", HistoryItemStatus::completed,
                                 {.text = spoken.join(' '), .wordTimings = words});
        QTRY_COMPARE(history.filteredItems().size(), 1);

        FakeAlertPresenter alerts;
        FakePasteboard pasteboard;
        HistorySettingsView::Dependencies d;
        d.history = &history;
        d.alerts = &alerts;
        d.pasteboard = &pasteboard;
        d.clock = &clock;
        d.openWindow = [] {};
        // The host owns the pane as its QObject parent. Declared after the history and the fakes,
        // it is destroyed first and takes the pane with it while they still exist.
        QWidget host;
        host.setWindowTitle("History pane");
        auto* column = new QVBoxLayout(&host);
        auto* pane = new HistorySettingsView(d, &host);
        column->addWidget(pane);
        host.resize(700, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(host.winId())}), 0);
        // The blocking xdotool call does not run this process's event loop, so Qt may learn of the
        // activation only while this wait processes events.
        QTRY_VERIFY_WITH_TIMEOUT(host.isActiveWindow(), 10000);
        QTRY_VERIFY(!pane->isCheckingRecordings());
        // An empty list gives a null row here, which the next check reports instead of crashing.
        TranscriptionItemView* row = pane->rows().value(0);
        QVERIFY(row);
        QTRY_VERIFY(row->headerPlayButton()->isVisible());
        pane->toggleExpand(row->item().id);
        // Lets the expanded row lay itself out first, because the click below is aimed with the
        // transcript's word rectangles.
        QApplication::processEvents();

        // A click on "three" starts the recording and, 0.1 s later, moves it to 2 s; it would play on for 28 s.
        InteractiveTranscriptionView* transcript = row->transcript();
        // Other programs may be playing already, so the later checks compare with this count and
        // not with zero.
        const int inputsBefore = soundServerInputs();
        QTest::mouseClick(transcript, Qt::LeftButton, {}, transcript->wordRects().at(2).center().toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(history.isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(history.playbackPosition() >= 2.0, 10000);
        // The wait above ends at the first poll at or past 2 s. The upper bound leaves 4 s for a
        // slow machine, yet a jump to "seven" (6 s) or later fails.
        QVERIFY2(history.playbackPosition() < 6.0, qPrintable(QString::number(history.playbackPosition())));
        QTRY_VERIFY_WITH_TIMEOUT(soundServerInputs() > inputsBefore, 10000);
        // The emptiness test has to come first, as first() must not be called on an empty list.
        QTRY_VERIFY_WITH_TIMEOUT(!transcript->currentWords().isEmpty() && transcript->currentWords().first() >= 2, 5000);

        // Another application's window becomes the active one: the playback stops.
        TextFieldApp other;
        QVERIFY(other.start());
        QVERIFY(other.activate());
        // Over 20 s of the recording should remain at this point, so a stop within 10 s comes from
        // the window change and not from reaching the end.
        QTRY_VERIFY_WITH_TIMEOUT(!history.isPlaying(), 10000);
        QVERIFY(!history.currentlyPlayingItemID());
        // The server may drop the stream a little after the history reports the stop, hence the
        // polling.
        QTRY_VERIFY_WITH_TIMEOUT(soundServerInputs() <= inputsBefore, 10000);
    }
};

WT_TEST(TestHistoryPaneIntegration)
#include "TestHistoryPaneIntegration.moc"
