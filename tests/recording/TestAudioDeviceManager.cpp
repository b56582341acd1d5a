/*
 * Checks the listing, naming, switching and monitoring of microphones against a fake sound server.
 * A test sets up the sources in the fake, lets the manager read them, and compares return values,
 * log lines and the requests the fake has noted. For monitoring, the test changes the sources,
 * fires the change by hand and waits for the pending checks, since these run in the background.
 * The manager refers to the fake, so the fake is declared first and destroyed last.
 */
#include "recording/AudioDeviceManager.h"
#include "support/FakeAudioInput.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace {

// Notes the calls as text in the order they arrive, so one list comparison checks kind, device and
// order together.
class RecordingDelegate : public QObject, public AudioDeviceChangeDelegate {
public:
    void audioDeviceListChanged() override {
        calls << QStringLiteral("listChanged");
        // Runs inside the notification, so a test can see the manager's state at that very moment.
        // The check is needed because calling an empty `std::function` throws.
        if (onListChanged) onListChanged();
    }
    void audioDeviceWasDisconnected(const QString& deviceID) override {
        calls << QStringLiteral("disconnected ") + deviceID;
    }
    QStringList calls;
    std::function<void()> onListChanged;
};

using Sources = std::vector<AudioInput::Source>;
using Devices = std::vector<AudioDeviceManager::AudioDevice>;

}  // namespace

// Needed to carry these vectors through test columns and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Sources)
Q_DECLARE_METATYPE(Devices)

class TestAudioDeviceManager : public QObject {
    Q_OBJECT

private slots:
    void listsInputDevicesOnly_data() {
        QTest::addColumn<Sources>("sources");
        QTest::addColumn<std::optional<QString>>("defaultID");
        QTest::addColumn<Devices>("expected");
        // The third field marks a monitor, a source that plays back what an output emits and so is
        // no microphone.
        const Sources mixed{{"alsa_output.pci.analog-stereo.monitor", "Monitor of Speakers", true},
                            {"alsa_input.pci.analog-stereo", "Built-in Microphone", false},
                            {"alsa_input.usb-mic.mono", "USB Microphone", false},
                            {"nameless", "", false}};
        QTest::newRow("monitors and nameless sources are left out")
            << mixed << std::optional<QString>("alsa_input.usb-mic.mono")
            << Devices{{"alsa_input.pci.analog-stereo", "Built-in Microphone", false},
                       {"alsa_input.usb-mic.mono", "USB Microphone", true}};
        // No value for the default must leave each flag false and not promote the first device.
        QTest::newRow("without a default input no device is the default")
            << mixed << std::optional<QString>()
            << Devices{{"alsa_input.pci.analog-stereo", "Built-in Microphone", false},
                       {"alsa_input.usb-mic.mono", "USB Microphone", false}};
        // The unnamed source and the default both have an empty ID. Compared plainly they would
        // match, so the source has to be left out and the default treated as missing.
        QTest::newRow("an empty default is no default")
            << Sources{{"", "Unnamed source", false}, {"alsa_input.usb-mic.mono", "USB Microphone", false}}
            << std::optional<QString>(QString())
            << Devices{{"alsa_input.usb-mic.mono", "USB Microphone", false}};
        // The two queries differ here: the default is still reported with the monitor's ID, yet no
        // listed device carries the flag.
        QTest::newRow("a monitor as default marks no microphone")
            << mixed << std::optional<QString>("alsa_output.pci.analog-stereo.monitor")
            << Devices{{"alsa_input.pci.analog-stereo", "Built-in Microphone", false},
                       {"alsa_input.usb-mic.mono", "USB Microphone", false}};
    }
    void listsInputDevicesOnly() {
        QFETCH(Sources, sources);
        QFETCH(std::optional<QString>, defaultID);
        QFETCH(Devices, expected);
        TestEnvironment env;
        LogCapture logs;
        FakeAudioInput input;
        input.setSources(sources);
        input.setDefault(defaultID);
        AudioDeviceManager devices(input);
        QCOMPARE(devices.getInputDevices(), expected);
        // An empty ID is expected back as no value, so callers have one way to recognise "no
        // default".
        QCOMPARE(devices.getDefaultInputDevice(),
                 defaultID && !defaultID->isEmpty() ? defaultID : std::optional<QString>());
        // Each device that is kept also leaves a log line with its name, ID and flag.
        for (const auto& d : expected)
            QVERIFY(logs.contains(QStringLiteral("🎧 Found input device: '%1' (ID: %2, isDefault: %3)")
                                      .arg(d.name, d.id, d.isDefault ? "true" : "false")));
    }

    // The fake does hold a microphone, so the empty list comes from the failed request and not
    // from a lack of devices.
    void aListingFailureGivesNoDevices() {
        TestEnvironment env;
        LogCapture logs;
        FakeAudioInput input;
        input.addSource("mic", "Microphone");
        input.failListingWith("Connection refused");
        AudioDeviceManager devices(input);
        QVERIFY(devices.getInputDevices().empty());
        QVERIFY(logs.contains("❌ Failed to get audio devices list: Connection refused"));
        QCOMPARE(devices.getDefaultInputDevice(), std::optional<QString>());
    }

    void namesDevices() {
        TestEnvironment env;
        FakeAudioInput input;
        input.addSource("mic", "Microphone");
        input.addSource("nameless", "");
        AudioDeviceManager devices(input);
        QCOMPARE(devices.getDeviceName(QStringLiteral("mic")), std::optional<QString>("Microphone"));
        QCOMPARE(devices.getDeviceName(QStringLiteral("nameless")), std::optional<QString>());  // an empty answer is none
        // No ID, an empty ID and an unknown ID all give no name.
        QCOMPARE(devices.getDeviceName(std::nullopt), std::optional<QString>());
        QCOMPARE(devices.getDeviceName(QString()), std::optional<QString>());
        QCOMPARE(devices.getDeviceName(QStringLiteral("unplugged")), std::optional<QString>());
    }

    // `result` is what the caller gets, and `written` tells whether a request reached the server.
    // The two are separate because skipping a needless switch succeeds without a request, and a
    // refused one fails after it.
    void switchesTheDefaultInput_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("a made-up name is invalid")
            << "Default" << "" << false << false << "❌ Invalid device ID: Default";
        QTest::newRow("an empty name is invalid") << "" << "" << false << false << "❌ Invalid device ID: ";
        // The monitor exists in the fake, so it is turned down for its kind and not as unknown.
        QTest::newRow("a monitor is not an input device")
            << "speakers.monitor" << "" << false << false << "❌ Invalid device ID: speakers.monitor";
        QTest::newRow("the current default is not written again")
            << "builtin" << "" << true << false
            << "✅ Input device already set to ID: builtin - skipping switch (Optimization)";
        QTest::newRow("another microphone becomes the default")
            << "usb" << "" << true << true << "✅ Successfully set input device to: USB Microphone";
        QTest::newRow("a microphone without a name is switched to as Unknown")
            << "nameless" << "" << true << true << "✅ Successfully set input device to: Unknown";
        // The request did go out and the server said no, hence false for the result but true for
        // `written`.
        QTest::newRow("a refused switch fails")
            << "usb" << "Access denied" << false << true << "❌ Failed to set input device: Access denied";
    }
    void switchesTheDefaultInput() {
        QFETCH(QString, target);
        QFETCH(QString, failure);
        QFETCH(bool, result);
        QFETCH(bool, written);
        QFETCH(QString, logLine);
        TestEnvironment env;
        LogCapture logs;
        FakeAudioInput input;
        input.addSource("speakers.monitor", "Monitor of Speakers", true);
        input.addSource("builtin", "Built-in Microphone");
        input.addSource("usb", "USB Microphone");
        input.addSource("nameless", "");
        input.setDefault(QStringLiteral("builtin"));
        // The rows without a failure pass an empty text, which leaves the fake working normally.
        input.failSetDefaultWith(failure);
        AudioDeviceManager devices(input);
        QCOMPARE(devices.setInputDevice(target), result);
        // The fake's log shows whether the request was really sent, which the return value alone
        // cannot tell.
        QCOMPARE(input.log().contains("setDefault " + target), written);
        QVERIFY2(logs.contains(logLine), qPrintable(logs.lines().join('\n')));
    }

    // A second start must not install a second listener, or each change would be handled twice.
    void monitoringStartsOnce() {
        TestEnvironment env;
        LogCapture logs;
        FakeAudioInput input;
        input.addSource("builtin", "Built-in Microphone");
        input.addSource("usb", "USB Microphone");
        input.addSource("speakers.monitor", "Monitor of Speakers", true);
        AudioDeviceManager devices(input);
        devices.startDeviceMonitoring();
        devices.startDeviceMonitoring();
        QCOMPARE(input.log().count("watch"), 1);
        QVERIFY(devices.isMonitoringDevices());
        // Three sources exist, but the monitor is not tracked, so the set and the log line speak
        // of two.
        QCOMPARE(devices.currentDevices(), (QSet<QString>{"builtin", "usb"}));
        QVERIFY(logs.contains("🎧 Audio device monitoring started - tracking 2 input devices"));
        QVERIFY(logs.contains("✅ Audio device monitoring listener installed"));
    }

    // A failed start must not count as running; otherwise the next call would return early and
    // changes would go unnoticed for good.
    void aFailedListenerIsTriedAgain() {
        TestEnvironment env;
        LogCapture logs;
        FakeAudioInput input;
        input.addSource("builtin", "Built-in Microphone");
        input.failWatchWith("Connection terminated");
        AudioDeviceManager devices(input);
        devices.startDeviceMonitoring();
        QVERIFY(!devices.isMonitoringDevices());
        QVERIFY(logs.contains("❌ Failed to install audio device monitoring listener: Connection terminated"));
        // An empty text clears the failure, so the second start can succeed.
        input.failWatchWith({});
        devices.startDeviceMonitoring();
        QVERIFY(devices.isMonitoringDevices());
        // The fake notes the failed attempt as well, which makes two.
        QCOMPARE(input.log().count("watch"), 2);
    }

    void reportsUnpluggedAndPluggedMicrophones() {
        TestEnvironment env;
        LogCapture logs;
        FakeAudioInput input;
        input.addSource("builtin", "Built-in Microphone");
        input.addSource("usb", "USB Microphone");
        input.addSource("headset", "Headset");
        AudioDeviceManager devices(input);
        RecordingDelegate delegate;
        // Set before the monitoring starts, so no notification can be missed.
        devices.setDeviceChangeDelegate(&delegate);
        devices.startDeviceMonitoring();
        // The delegate hears of the change before the new set is kept.
        QSet<QString> seenByDelegate;
        delegate.onListChanged = [&] { seenByDelegate = devices.currentDevices(); };

        // Two unplugged at once: two disconnections, then one list change.
        input.removeSource("usb");
        input.removeSource("headset");
        // One event for both removals: the manager compares its stored set with the new list
        // instead of counting events.
        input.fireSourcesChanged();
        // The comparison runs in the background, so nothing may be checked before this returns.
        devices.waitForPendingChecks();
        // The IDs come in alphabetical order, headset before usb, although usb was removed first.
        // That keeps the notifications independent of the order inside a set.
        QCOMPARE(delegate.calls, (QStringList{"disconnected headset", "disconnected usb", "listChanged"}));
        QVERIFY(logs.contains("🔌❌ Audio device disconnected: ID usb"));
        QVERIFY(logs.contains("🎧 Device list updated: 3 → 1 devices"));
        // During the call the old set of three is still in place, so a delegate that asks
        // `currentDevices` sees the state before the change.
        QCOMPARE(seenByDelegate, (QSet<QString>{"builtin", "usb", "headset"}));
        QCOMPARE(devices.currentDevices(), QSet<QString>{"builtin"});

        // Cleared so that the next comparison covers only the plugging in.
        delegate.calls.clear();
        input.addSource("usb", "USB Microphone");
        input.fireSourcesChanged();
        devices.waitForPendingChecks();
        // A new device has no notification of its own; the delegate hears of the list change only,
        // and the name goes to the log.
        QCOMPARE(delegate.calls, QStringList{"listChanged"});
        QVERIFY(logs.contains("🔌✅ Audio device connected: USB Microphone (ID: usb)"));
        QCOMPARE(devices.currentDevices(), (QSet<QString>{"builtin", "usb"}));
    }

    // Changes are judged by the IDs of the input devices. A new monitor or a new name keeps that
    // set as it was, so neither the delegate nor the log hears of it.
    void outputsAndRenamesAreNoChange() {
        TestEnvironment env;
        LogCapture logs;
        FakeAudioInput input;
        input.addSource("builtin", "Built-in Microphone");
        AudioDeviceManager devices(input);
        RecordingDelegate delegate;
        devices.setDeviceChangeDelegate(&delegate);
        devices.startDeviceMonitoring();
        input.addSource("hdmi.monitor", "Monitor of HDMI", true);
        // Replaces the whole list but keeps the ID "builtin", so only the name differs.
        input.setSources({{"builtin", "Renamed Microphone", false}, {"hdmi.monitor", "Monitor of HDMI", true}});
        input.fireSourcesChanged();
        devices.waitForPendingChecks();
        QVERIFY(delegate.calls.isEmpty());
        QVERIFY(!logs.anyStartsWith("🎧 Device list updated"));
        QVERIFY(!logs.anyStartsWith("🔌"));
    }

    // A delegate may be destroyed without being unset first; the manager then has to see none and
    // not a dangling pointer.
    void aDestroyedDelegateIsNotCalled() {
        TestEnvironment env;
        FakeAudioInput input;
        input.addSource("builtin", "Built-in Microphone");
        AudioDeviceManager devices(input);
        auto delegate = std::make_unique<RecordingDelegate>();
        devices.setDeviceChangeDelegate(delegate.get());
        devices.startDeviceMonitoring();
        // Destroyed while the monitoring is running and before the next change is fired.
        delegate.reset();
        QCOMPARE(devices.deviceChangeDelegate(), nullptr);
        input.removeSource("builtin");
        input.fireSourcesChanged();
        devices.waitForPendingChecks();
        // The empty set shows that the check did run, so it came past the place where the delegate
        // would have been called.
        QVERIFY(devices.currentDevices().isEmpty());
    }
    // The main thread reads the cache only: it is filled by the monitoring off the main
    // thread, follows every change the server reports, and is current before the delegate hears.
    void theCacheFollowsTheMonitoring() {
        TestEnvironment env;
        FakeAudioInput input;
        input.addSource("builtin", "Built-in Microphone");
        input.addSource("speakers.monitor", "Monitor of Speakers", true);
        input.setDefault(QStringLiteral("builtin"));
        AudioDeviceManager devices(input);
        RecordingDelegate delegate;
        devices.setDeviceChangeDelegate(&delegate);
        // Created before the monitoring starts, so the first filling of the cache is counted too.
        QSignalSpy changed(&devices, &AudioDeviceManager::cachedInputDevicesChanged);
        // Asking for the cache does not fill it; before any monitoring it is just empty.
        QVERIFY(devices.cachedInputDevices().empty());

        // Two calls in a row must lead to one listener and one filling, even when the second
        // arrives while the first is still pending.
        devices.ensureMonitoringInBackground();
        devices.ensureMonitoringInBackground();
        devices.waitForPendingChecks();
        QCOMPARE(input.log().count("watch"), 1);
        QCOMPARE(devices.cachedInputDevices(), (Devices{{"builtin", "Built-in Microphone", true}}));
        QCOMPARE(changed.size(), 1);

        Devices seenByDelegate;
        // Reads the cache and not `currentDevices`, because the cache is already new when the
        // delegate is called, whereas the set is still the old one.
        delegate.onListChanged = [&] { seenByDelegate = devices.cachedInputDevices(); };
        input.addSource("usb", "USB Microphone");
        input.fireSourcesChanged();
        devices.waitForPendingChecks();
        const Devices both{{"builtin", "Built-in Microphone", true}, {"usb", "USB Microphone", false}};
        QCOMPARE(seenByDelegate, both);
        QCOMPARE(devices.cachedInputDevices(), both);
        // One signal for the first filling and one for the added microphone.
        QCOMPARE(changed.size(), 2);

        // A new default or a new name is no change to the device set, but the cache shows it.
        input.setSources({{"builtin", "Built-in Microphone", false}, {"usb", "Desk Microphone", false}});
        input.setDefault(QStringLiteral("usb"));
        input.fireSourcesChanged();
        devices.waitForPendingChecks();
        // Still the single call from adding the USB microphone, as the delegate is told of changes
        // to the set only.
        QCOMPARE(delegate.calls, QStringList{"listChanged"});
        QCOMPARE(devices.cachedInputDevices(),
                 (Devices{{"builtin", "Built-in Microphone", false}, {"usb", "Desk Microphone", true}}));
        // The third signal comes from the new default and name: the cache compares whole entries,
        // not just IDs.
        QCOMPARE(changed.size(), 3);

        // The same list again: no signal.
        input.fireSourcesChanged();
        // The event is handled like the others, but the list read equals the cached one, so the
        // count stays at three.
        devices.waitForPendingChecks();
        QCOMPARE(changed.size(), 3);
    }

    // A server that could not be asked leaves the cache empty and the monitoring off;
    // the next background start, once it answers, fills both.
    void anUnreachableServerIsAskedAgainInTheBackground() {
        TestEnvironment env;
        LogCapture logs;
        FakeAudioInput input;
        input.addSource("builtin", "Built-in Microphone");
        // Stands for a server that answers no request, unlike `failListingWith` and
        // `failWatchWith`, which each fail one kind.
        input.setUnreachable("The sound server does not answer");
        AudioDeviceManager devices(input);
        devices.ensureMonitoringInBackground();
        devices.waitForPendingChecks();
        // Monitoring stays off after the failed attempt, which is what lets a later call try
        // again.
        QVERIFY(!devices.isMonitoringDevices());
        QVERIFY(devices.cachedInputDevices().empty());
        QVERIFY(logs.contains("❌ Failed to get audio devices list: The sound server does not answer"));

        // An empty text makes the fake answer again.
        input.setUnreachable({});
        // Created only now, so it counts signals from the second attempt alone.
        QSignalSpy changed(&devices, &AudioDeviceManager::cachedInputDevicesChanged);
        devices.ensureMonitoringInBackground();
        devices.waitForPendingChecks();
        QVERIFY(devices.isMonitoringDevices());
        // The flag is false because this test never sets a default.
        QCOMPARE(devices.cachedInputDevices(), (Devices{{"builtin", "Built-in Microphone", false}}));
        QCOMPARE(changed.size(), 1);
        // Running: a further call asks nothing.
        input.clearLog();
        // With the log cleared, any request made by this call would show up in it. Callers may
        // therefore ask for the monitoring as often as they like without loading the server.
        devices.ensureMonitoringInBackground();
        devices.waitForPendingChecks();
        QVERIFY(input.log().isEmpty());
    }
};

WT_TEST(TestAudioDeviceManager)
#include "TestAudioDeviceManager.moc"
