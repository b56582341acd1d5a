// The tray menu against the test desktop's PulseAudio, stopped by its pid: the
// microphone entries come from the device cache, so no rebuild waits on the server.
#include "platform/linux/PulseAudioInput.h"
#include "recording/AudioDeviceManager.h"
#include "statusbar/StatusItemRig.h"
#include "support/EventDrain.h"
#include "support/MainLoopGaps.h"
#include "support/SoundServerPause.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {
// Returns whatever was printed to standard output, trimmed, even on failure, so callers must look
// at the exit code. That is -1 when pactl could not start, ran past 15 seconds or crashed.
QString pactl(const QStringList& arguments, int* exitCode) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool finished = process.waitForFinished(15000);
    *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
}  // namespace

class TestMenuWithStoppedSoundServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!SoundServerPause::serverPid()) QSKIP("needs the private desktop's PulseAudio");
    }

    void rebuildsNeverWaitOnTheSoundServer() {
        // A microphone (not a monitor) for the menu to list.
        int code = -1;
        const QString module =
            pactl({"load-module", "module-remap-source", "source_name=wt_menu_mic",
                   "master=" + qEnvironmentVariable("WT_SOURCE", "test_sink.monitor"),
                   "source_properties=device.description=Wispertail_Menu_Mic"},
                  &code);
        QCOMPARE(code, 0);
        // Declared ahead of the devices, the rig and the pause, so it runs after they are
        // destroyed, also when a check fails and returns early. The id printed by load-module is
        // captured by value.
        testing_support::ScopeExit unload([module] {
            int ignored = -1;
            pactl({"unload-module", module}, &ignored);
        });

        PulseAudioInput input;
        AudioDeviceManager devices(input);
        StatusItemRig rig(std::nullopt,
                          [&](StatusBarManager::Dependencies& d) { StatusBarManager::useDevices(d, devices); });
        rig.signIn();
        rig.setup();
        const auto microphones = [&] { return StatusItemRig::titles(rig.submenu("microphone_sub_menu_item")); };
        // The microphone has to be listed before the server stops, since a stopped server cannot
        // report it afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(microphones().contains("Wispertail_Menu_Mic"), 10000);

        SoundServerPause pause;
        QVERIFY(pause.isStopped());
        MainLoopGaps gaps;
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        // After each dictation the history changes and the menu is built again.
        for (int i = 1; i <= 5; ++i) {
            rig.addTranscript(QStringLiteral("dictation %1").arg(i));
            // The count must be exactly i, so at i = 3 the third transcript has brought one more
            // rebuild, not two. Waiting here also runs the event loop between transcripts.
            QTRY_COMPARE_WITH_TIMEOUT(rebuilt.size(), i, 5000);
        }
        QVERIFY2(gaps.largestGapMs() < 250, qPrintable(QString::number(gaps.largestGapMs()) + " ms"));
        qInfo("5 rebuilds with the server stopped: largest main-loop gap %lld ms", gaps.largestGapMs());
        // Without a single tick the gap measured above would prove nothing.
        QVERIFY(gaps.ticks() > 0);
        // The server is still stopped here, so the name comes from what was already known.
        QVERIFY(microphones().contains("Wispertail_Menu_Mic"));
        // Resumed before the wait below, because pending checks may need the server's answer to
        // finish.
        pause.resume();
        devices.waitForPendingChecks();
    }
};

WT_TEST(TestMenuWithStoppedSoundServer)
#include "TestMenuWithStoppedSoundServer.moc"
