/*
 * Checks the Linux permission probes against the private desktop: what it offers must be reported
 * as available, and what is missing as unavailable. A missing display or sound server is made by
 * pointing DISPLAY or PULSE_SERVER at an address where nothing answers. These variables belong to
 * the whole process, so a test that changes one puts it back before its first check, because a
 * failed check returns from the method at once.
 */
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/PulseAudioInput.h"
#include "support/TestRegistry.h"

#include <QTest>

// Runs inside the private desktop: Xvfb, and PulseAudio with a null sink's
// monitor as the default source.
class TestPermissionsIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A skip in initTestCase skips the whole class.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the private desktop");
    }

    void theDesktopGrantsWhatItHas() {
        PulseAudioInput audio;
        LinuxPermissions permissions(audio);
        QVERIFY(permissions.microphoneAvailable());
        QVERIFY(permissions.accessibilityAvailable());
        const PermissionProbe screen = permissions.probeScreenCapture();
        QVERIFY2(screen.available, qPrintable(screen.reason));
        QVERIFY(LinuxPermissions::displayHasInputExtensions());
        // Compared as an optional, so an empty answer fails just as false does.
        QCOMPARE(LinuxPermissions::accessibilityBusEnabled(), std::optional<bool>(true));
    }

    void noX11DisplayMeansNoScreenCapture() {
        const QByteArray saved = qgetenv("DISPLAY");
        PulseAudioInput audio;
        LinuxPermissions permissions(audio);
        // Changed after the object is built: the probe must look at DISPLAY when asked, not
        // remember it from construction.
        qputenv("DISPLAY", ":987");
        const PermissionProbe probe = permissions.probeScreenCapture();
        qputenv("DISPLAY", saved);
        QVERIFY(!probe.available);
        QVERIFY(probe.reason.contains("X11 session"));
    }

    void speechModelsByLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("available");
        QTest::newRow("en-US has the packaged model") << "en-US" << true;
        QTest::newRow("other English variants use it too") << "en-GB" << true;
        QTest::newRow("French has none") << "fr-FR" << false;
        QTest::newRow("English without a region uses it") << "en" << true;
        QTest::newRow("German has none") << "de-DE" << false;
    }
    void speechModelsByLocale() {
        QFETCH(QString, locale);
        QFETCH(bool, available);
        PulseAudioInput audio;
        QCOMPARE(LinuxPermissions(audio).speechRecognitionAvailable(locale), available);
    }

    void noModelFolderMeansNoSpeech() {
        PulseAudioInput audio;
        // The same locale has a model with the default folder, so only the folder can make the
        // difference.
        QVERIFY(!LinuxPermissions(audio, "/nonexistent/model").speechRecognitionAvailable("en-US"));
    }

    void noSoundServerMeansNoMicrophone() {
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        bool available;
        {
            // The inner block ends the audio object while the variable still names the absent
            // server.
            PulseAudioInput audio;
            available = LinuxPermissions(audio).microphoneAvailable();
        }
        // A null value means the variable was not set. Writing it back would leave it set but
        // empty, so it is removed instead.
        if (saved.isNull()) qunsetenv("PULSE_SERVER");
        else qputenv("PULSE_SERVER", saved);
        QVERIFY(!available);
    }

    void aMissingSoundServerSaysWhy() {
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        PermissionProbe probe;
        {
            PulseAudioInput audio;
            probe = LinuxPermissions(audio).probeMicrophone();
        }
        if (saved.isNull()) qunsetenv("PULSE_SERVER");
        else qputenv("PULSE_SERVER", saved);
        QVERIFY(!probe.available);
        QCOMPARE(probe.reason, AudioInput::kUnreachableText);
    }

    void noX11DisplayMeansNoAccessibility() {
        const QByteArray saved = qgetenv("DISPLAY");
        PulseAudioInput audio;
        LinuxPermissions permissions(audio);
        bool unset, missing;
        // Two different cases: no display named at all, and one named that does not run.
        qunsetenv("DISPLAY");
        unset = permissions.accessibilityAvailable();
        qputenv("DISPLAY", ":987");
        missing = permissions.accessibilityAvailable();
        qputenv("DISPLAY", saved);
        QVERIFY(!unset);
        QVERIFY(!missing);
    }
};

WT_TEST(TestPermissionsIntegration)
#include "TestPermissionsIntegration.moc"
