/*
 * Checks the text X11Session::problem() gives for each way a display can be out of reach, and that
 * a display that answers gives none. The first test passes both environment values in as
 * arguments, so it needs no display; the second skips itself when there is none.
 */
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Session.h"
#include "support/TestRegistry.h"

#include <QTest>

class TestX11Session : public QObject {
    Q_OBJECT
private slots:
    void reasonForTheSession_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("problem");
        const QString prefix = QStringLiteral("Wispertail needs an X11 desktop session ");
        QTest::newRow("nothing set") << "" << "" << prefix + "(DISPLAY is not set)";
        // The Wayland value matters only while DISPLAY is empty; with :999 the text is the same
        // with and without it.
        QTest::newRow("Wayland without XWayland")
            << "" << "wayland-0" << prefix + "(this Wayland session has no XWayland: DISPLAY is not set)";
        QTest::newRow("display nobody serves") << ":999" << "" << prefix + "(cannot open display :999)";
        QTest::newRow("display nobody serves, under Wayland")
            << ":999" << "wayland-0" << prefix + "(cannot open display :999)";
        QTest::newRow("malformed display") << "no display" << "" << prefix + "(cannot open display no display)";
    }
    void reasonForTheSession() {
        QFETCH(QString, display);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, problem);
        QCOMPARE(X11Session::problem(display, waylandDisplay), std::optional<QString>(problem));
    }

    void reachableDisplayHasNoProblem() {
        const auto connection = X11Connection::open();
        if (!connection) QSKIP("no X display in this run");
        // The connection only shows that a display answers, so it is closed before the checks.
        xcb_disconnect(connection->connection);
        QCOMPARE(X11Session::problem(), std::nullopt);
        QCOMPARE(X11Session::problem(qEnvironmentVariable("DISPLAY"), QStringLiteral("wayland-0")), std::nullopt);
    }
};

WT_TEST(TestX11Session)
#include "TestX11Session.moc"
