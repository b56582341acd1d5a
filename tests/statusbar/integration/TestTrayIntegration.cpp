// The status item in a real tray (trayer, XEmbed) under a real window manager.
#include "account/APITokenService.h"
#include "account/UserAccountService.h"
#include "app/NotificationCenter.h"
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/X11KeyEventSource.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/PanelContrast.h"
#include "statusbar/SpeechBubbleView.h"
#include "statusbar/StatusBarManager.h"
#include "statusbar/StatusBarStateManager.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QVBoxLayout>

namespace {
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The tray's panel as the X server has it.
QRect trayPanel() {
    const QString tree = run("xwininfo", {"-root", "-tree"});
    const QRegularExpression line(R"re("panel": \("panel" "trayer"\)\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+))re");
    const QRegularExpressionMatch m = line.match(tree);
    if (!m.hasMatch()) return {};
    return {m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt()};
}

// A window's place on the screen as the X server has it.
QRect serverGeometry(WId window) {
    const QString info = run("xwininfo", {"-id", QString::number(window)});
    auto field = [&](const char* name) {
        const QRegularExpression re(QString::fromLatin1(name) + R"(:\s+(-?\d+))");
        return re.match(info).captured(1).toInt();
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

WId activeWindow() {
    const QString out = run("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    const QRegularExpressionMatch m = QRegularExpression(R"(#\s+0x([0-9a-fA-F]+))").match(out);
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

void drain() {
    QVERIFY(testing_support::drainPostedEvents());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

class TestTrayIntegration : public QObject {
    Q_OBJECT
private slots:
    void trayIconMenuStateAndBubble() {
        TestEnvironment env;
        // The desktop's own keymap decides how the texts name the trigger key: this one has no XF86Fn.
        SyntheticKeyMarks marks(env.clock);
        X11KeyEventSource keys(marks);
        QVERIFY(keys.isTrusted());
        env.platform.keyEventSource = &keys;
        Platform::install(env.platform);
        NotificationCenter notifications;
        APITokenService tokens(&env.secrets);
        UserAccountService accounts{UserAccountService::Dependencies{}};
        tokens.saveValidatedToken(Secret("tok-123"));
        StatusBarStateManager arbiter(env.clock);
        MenuBarHighlightManager highlights(env.clock, *env.defaults);
        env.clock.advance(10);

        // The application being dictated into holds the focus throughout.
        QWidget editor;
        auto* field = new QLineEdit(&editor);
        (new QVBoxLayout(&editor))->addWidget(field);
        editor.resize(320, 90);
        editor.move(200, 300);
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QTRY_COMPARE(activeWindow(), editor.winId());

        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        StatusBarManager::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.stateManager = &arbiter;
        d.tokens = &tokens;
        d.accounts = &accounts;
        d.notifications = &notifications;
        d.highlights = &highlights;
        d.touchLocalStats = [] {};
        d.refreshStats = [](QObject*, std::function<void(bool)>) {};
        StatusBarManager manager(std::move(d));
        manager.setup(nullptr);

        // 1. The icon is embedded in the tray's panel.
        const QRect panel = trayPanel();
        QVERIFY2(!panel.isEmpty(), "no trayer panel");
        QSystemTrayIcon* item = manager.statusBarItem();
        // Once the tray has embedded the icon, its place is inside the panel.
        QTRY_VERIFY_WITH_TIMEOUT(panel.contains(item->geometry()), 10000);
        const QRect icon = item->geometry();
        QVERIFY2(!icon.isEmpty(), qPrintable(QString("icon %1,%2 %3x%4 outside the panel %5,%6 %7x%8")
                                                      .arg(icon.x()).arg(icon.y()).arg(icon.width()).arg(icon.height())
                                                      .arg(panel.x()).arg(panel.y()).arg(panel.width()).arg(panel.height())));

        // The idle icon as the tray's own panel shows it: a good part of it at 3:1 against the panel.
        const auto readablePixels = [&] {
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, panel.x(), panel.y(), panel.width(), panel.height())
                                    .toImage();
            const QRect at = icon.translated(-panel.topLeft());
            // The panel's own colour, beside the icon.
            const QPoint beside = at.left() >= 4 ? QPoint(at.left() - 3, at.center().y()) : QPoint(at.right() + 3, at.center().y());
            const QRgb background = shot.pixel(beside);
            int readable = 0;
            for (int y = at.top(); y <= at.bottom(); ++y)
                for (int x = at.left(); x <= at.right(); ++x)
                    if (panel_contrast::contrast(shot.pixel(x, y), background) >= 3.0) ++readable;
            return readable;
        };
        QTRY_VERIFY2(readablePixels() >= 40, qPrintable(QString("%1 pixels at 3:1").arg(readablePixels())));

        // 2. A left click on it opens the menu.
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(icon.center().x()),
                                               QString::number(icon.center().y()), "click", "1"}),
                 0);
        QTRY_VERIFY(manager.currentMenu()->isVisible());
        manager.currentMenu()->hide();
        QTRY_VERIFY(!manager.currentMenu()->isVisible());

        // 3. A hands-free state changes the icon and the tooltip.
        const QImage idle = manager.currentIcon();
        env.clock.advance(10);
        arbiter.requestState({StatusBarState::handsFree(600, false), StatePriority::critical, "HandsFreeManager", 601.0});
        drain();
        QVERIFY(manager.currentIcon() != idle);
        QCOMPARE(item->toolTip(),
                 QStringLiteral("🟢 Hands-free recording active • 10:00 remaining • Tap Right Control to stop"));

        // 4. The bubble sits under the icon, and the editor stays the active window.
        QCOMPARE(MenuBarHighlightManager::startDictatingMessage(), QStringLiteral("Press Right Control to start dictating!"));
        highlights.showSpeechBubble(MenuBarHighlightManager::startDictatingMessage(), 0);
        SpeechBubbleView* bubble = highlights.speechBubbleWindow();
        QVERIFY(bubble);
        QVERIFY(QTest::qWaitForWindowExposed(bubble));
        env.clock.advance(300);
        const QRect expected(MenuBarHighlightManager::calloutOrigin(icon, bubble->size(),
                                                                    QGuiApplication::primaryScreen()->availableGeometry()),
                             bubble->size());
        QTRY_COMPARE(serverGeometry(bubble->winId()), expected);
        QCOMPARE(expected.top(), icon.y() + icon.height() + 5);
        QCOMPARE(activeWindow(), editor.winId());
        QCOMPARE(QApplication::focusWidget(), field);
        // Keys typed on the desktop still reach the field.
        QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "ok"}), 0);
        QTRY_COMPARE(field->text(), QString("ok"));
        highlights.dismissSpeechBubble();
        env.clock.advance(200);
        QVERIFY(!highlights.speechBubbleWindow());
        drain();
    }
};

WT_TEST(TestTrayIntegration)
#include "TestTrayIntegration.moc"
