#include "overlay/HorizontalWaveformView.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedWaveformWindow.h"
#include "recording/SessionStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

// Under a real X server and window manager: the application being dictated
// into keeps the focus while the overlays come and go.
class TestOverlayFocusIntegration : public QObject {
    Q_OBJECT
private slots:
    void dictationTargetKeepsTheFocus() {
        TestEnvironment env;
        SessionStateManager sessions;
        QWidget editor;
        auto* field = new QLineEdit(&editor);
        (new QVBoxLayout(&editor))->addWidget(field);
        editor.resize(320, 90);
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        HorizontalWaveformWindow classic(env.clock, sessions);
        RoundedWaveformWindow rounded(env.clock, sessions);
        QCoreApplication::processEvents();
        auto token = sessions.startActivity(SessionState::recording(QUuid::createUuid()));
        QTRY_VERIFY(classic.isShowing() && rounded.isShowing());
        QVERIFY(QTest::qWaitForWindowExposed(classic.window()));
        QVERIFY(QTest::qWaitForWindowExposed(rounded.window()));
        // Nothing to wait for when focus must not move: give the window manager a moment to act.
        QTest::qWait(300);
        QCOMPARE(QApplication::activeWindow(), &editor);
        QCOMPARE(QApplication::focusWidget(), field);

        classic.showStatusMessage("Network Offline", true);
        rounded.showStatusMessage("Network Offline", true);
        QTRY_COMPARE(rounded.window()->isVisible(), true);
        QTest::qWait(300);
        QCOMPARE(QApplication::activeWindow(), &editor);

        // Keys typed on the desktop still reach the field.
        QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "ok"}), 0);
        QTRY_COMPARE(field->text(), QString("ok"));
    }
};

WT_TEST(TestOverlayFocusIntegration)
#include "TestOverlayFocusIntegration.moc"
