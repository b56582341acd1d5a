/*
 * Drives toast notifications from a service call to the pixels on screen, with fakes for the
 * clock, screens, clipboard and workspace. A typical case builds a Rig, calls a show method on the
 * service, drains posted events so that the toast appears, and then inspects the window and view
 * the manager holds. Time moves only through the manual clock, so lifetimes, slides and fades are
 * checked to the millisecond. Draining has to come before the first look at the window, and
 * settings or fake state have to be in place before the call that reads them.
 */
#include "notify/CustomNotificationManager.h"
#include "notify/NotificationService.h"
#include "support/EventDrain.h"
#include "support/FakeNotifier.h"
#include "support/FakePasteboard.h"
#include "support/FakeSoundPlayer.h"
#include "recording/SystemSoundManager.h"
#include "support/FakeScreenGeometry.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

namespace {
// Long enough to overflow the collapsed message in both styles, which is what makes the expand
// button appear. A short text such as "hello" gets none.
const QString kLong = QStringLiteral(
    "This is a sample notification to verify your style and position settings. Click the chevron to expand. "
    "A dictated paragraph runs on for a while so that the toast has more than two lines to show when it is "
    "expanded, and the reader can scroll through the rest of it.");

// A toast manager on a scripted screen and the service that feeds it.
struct Rig {
    // Members are destroyed in reverse order, so the service goes first, then the manager, and
    // only then the fakes and defaults both of them point to. Keep the two owners last when adding
    // a member.
    TestEnvironment env;
    ManualClock clock;
    FakeScreenGeometry screens;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    // The manager reads this through a callback, so a test can change it between two toasts. Empty
    // means no screen is known under the pointer, and the primary one is used.
    std::optional<QRect> pointerArea;
    std::unique_ptr<CustomNotificationManager> toasts;
    std::unique_ptr<NotificationService> service;

    // With toastsOn false the key is left unset rather than written as false, so those cases
    // exercise the default.
    explicit Rig(bool toastsOn = true, const QString& style = QStringLiteral("Compact")) {
        if (toastsOn) env.defaults->set(QStringLiteral("CustomNotificationsEnabled"), true);
        env.defaults->set(QStringLiteral("CustomNotificationStyle"), style);
        screens.screen = QRect(0, 0, 1600, 900);
        // The usable area starts 30 below the top and still ends at 900 (30 + 870). A top corner
        // toast is therefore expected at y = 50: 30 plus the gap of 20.
        screens.available = QRect(0, 30, 1600, 870);
        // The callback captures this Rig, so the Rig has to stay where it was built.
        toasts = std::make_unique<CustomNotificationManager>(CustomNotificationManager::Dependencies{
            env.defaults.get(), &clock, &screens, [this] { return pointerArea; }});
        service = std::make_unique<NotificationService>(env.defaults.get());
        // The service is handed a bare pointer while the Rig keeps ownership. A test that replaces
        // the manager has to call this again before showing anything.
        service->setToastManager(toasts.get());
        service->setPasteboard(&pasteboard);
        service->setWorkspace(&workspace);
    }
    NotificationToastView* view() const { return toasts->toastView(); }
    QWidget* window() const { return toasts->notificationWindow(); }
};

// An opaque colour with a grey value of 114, distinct from black, so that a corner pixel tells
// whether the desktop shows through.
const QColor kDesktop(90, 120, 150);

// The window as the screen shows it over a plain desktop: only inside its shape,
// blended where it is translucent.
QImage onDesktop(QWidget* window) {
    // The grab holds the widget's own pixels without the window's mask, which is why the mask is
    // applied by hand below.
    const QImage shot = window->grab().toImage();
    QImage picture(shot.size(), QImage::Format_ARGB32_Premultiplied);
    // With the same ratio on both images the shot is drawn pixel for pixel, and the mask, which is
    // in logical coordinates, lines up with it on a scaled display.
    picture.setDevicePixelRatio(shot.devicePixelRatio());
    picture.fill(kDesktop);
    QPainter painter(&picture);
    // An empty mask means the window has no cut shape. Clipping to it would draw nothing and leave
    // a picture of bare desktop that passes the corner check.
    if (!window->mask().isEmpty()) painter.setClipRegion(window->mask());
    painter.drawImage(QPointF(0, 0), shot);
    return picture;
}

// Where each window was when it was first shown.
struct ShownAt : QObject {
    QList<QRect> geometries;
    // Filters the whole application, because the window does not exist yet when a test starts
    // watching. It must be created before the toast is shown; the QObject destructor takes the
    // filter off again.
    ShownAt() { qApp->installEventFilter(this); }
    // Qt sends the Show event before the window is mapped, so the geometry read here is the one it
    // first appears with. Child widgets get Show events too and are left out by isWindow().
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(object); w && w->isWindow()) geometries << w->geometry();
        // Only watches: returning true would swallow the event.
        return false;
    }
};
}  // namespace

// Qt Test runs each private slot as a case and calls a slot named with _data first to fill the
// rows of its namesake. Cases build their own fakes, so none depends on what an earlier one left
// behind.
class TestToasts : public QObject {
    Q_OBJECT
private slots:
    // A refused or failed action is shown whatever the switches of the success
    // notifications: by the desktop's server, or where none takes it by the toast,
    // even with the toasts off (their default).
    void anActionFailureIsAlwaysShown_data() {
        QTest::addColumn<bool>("toastsOn");
        QTest::addColumn<bool>("actionsOn");
        QTest::addColumn<bool>("serverRuns");
        QTest::newRow("defaults, a server") << false << true << true;
        QTest::newRow("action notices off, a server") << false << false << true;
        QTest::newRow("defaults, no server: the toast") << false << true << false;
        QTest::newRow("everything off, no server: the toast") << false << false << false;
        QTest::newRow("toasts on, a server: the server only") << true << true << true;
    }
    void anActionFailureIsAlwaysShown() {
        QFETCH(bool, toastsOn);
        QFETCH(bool, actionsOn);
        QFETCH(bool, serverRuns);
        Rig rig(toastsOn);
        // Written only when off, so the other rows run with the switch absent, as on a fresh
        // profile.
        if (!actionsOn) rig.env.defaults->set(NotificationService::kActionKey, false);
        FakeNotifier notifier;
        notifier.serverRuns = serverRuns;
        rig.service->setNotifier(&notifier);
        // Counts requests on both routes: one failure must give one request, whether the server or
        // the toast ends up showing it.
        QSignalSpy requested(rig.service.get(), &NotificationService::notificationRequested);
        // The braces and colons are there to be carried through unchanged; the whole string is
        // compared at the signal and again where it is shown.
        const QString reason = QStringLiteral("Log It was not run: {{name}} cannot be filled: the script runs text as code");
        rig.service->showActionFailureNotification(reason);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("Action Failed"));
        QCOMPARE(requested.at(0).at(1).toString(), reason);
        if (serverRuns) {
            QCOMPARE(notifier.posted.size(), 1);
            QCOMPARE(notifier.posted.at(0).summary, QStringLiteral("Action Failed"));
            QCOMPARE(notifier.posted.at(0).body, reason);
            // A server that took the message must not be joined by a toast, or the user would see
            // the failure twice.
            QVERIFY(!rig.view());
            return;
        }
        // Keeps the event loop turning until the toast is there, since falling back from the
        // notifier may take more than the one drain above.
        QTRY_VERIFY(rig.view());
        QStringList texts;
        for (const QLabel* label : rig.view()->findChildren<QLabel*>()) texts << label->text();
        QVERIFY2(texts.contains(QStringLiteral("Action Failed")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(reason), qPrintable(texts.join('|')));
    }

    // A transcription toast: its texts, 340 wide, 20 from the area's top right, gone 4 s later.
    void aTranscriptionToastSitsInItsCornerAndCloses() {
        Rig rig;
        rig.service->showTranscriptionNotification(QStringLiteral("hello"));
        QVERIFY(testing_support::drainPostedEvents());
        QWidget* window = rig.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->width(), 340);
        // QRect::right() is the last pixel inside, one less than the edge, hence the + 1. The edge
        // is at 1580 and the window starts at 1240.
        QCOMPARE(window->geometry().right() + 1, 1600 - 20);
        QCOMPARE(window->geometry().top(), 30 + 20);
        // This and the next flag keep the toast from taking keyboard focus, which would divert the
        // user's typing from the window they are working in.
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(window->testAttribute(Qt::WA_X11NetWmWindowTypeNotification));
        QCOMPARE(rig.screens.keptOffTaskbar.size(), 1);
        QCOMPARE(rig.screens.notificationWindows, QList<WId>{window->winId()});  // on every desktop
        NotificationToastView* view = rig.view();
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Transcription Complete"));
        QCOMPARE(view->messageLabel()->text(), QStringLiteral("hello"));
        QCOMPARE(view->actionButton()->text(), QStringLiteral("Copy Again"));
        // One short line fits the collapsed toast, so there is nothing to expand.
        QVERIFY(!view->expandButton());
        screen_shot::save(window, QStringLiteral("notify"), QStringLiteral("ToastCompact"));
        const QStringList problems =
            screen_shot::problems(window, {"Transcription Complete", "hello", "Copy Again"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QVERIFY2(screen_shot::styleProblems(window).isEmpty(), qPrintable(screen_shot::styleProblems(window).join("; ")));
        // 3999 and then 1 pin the lifetime at 4000 ms from both sides. The window is asked for
        // anew each time because the local pointer may dangle once the toast has closed.
        rig.clock.advance(3999);
        QVERIFY(rig.window());
        rig.clock.advance(1);
        QVERIFY(!rig.window());
    }

    // Fresh settings: nothing is shown.
    void freshSettingsShowNothing() {
        Rig rig(false);
        // Has to exist before the call, or the line it looks for would already be gone.
        LogCapture log;
        rig.service->showTranscriptionNotification(QStringLiteral("hello"));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!rig.window());
        // The log line shows that the request reached the decision and was turned down there, and
        // was not merely lost on the way.
        QVERIFY(log.contains(QStringLiteral("🔕 Custom notifications disabled globally. Showing nothing.")));
    }

    // A worker's call is shown by the main thread.
    void aWorkersCallIsShownOnTheMainThread() {
        Rig rig;
        {
            // The jthread joins at the closing brace while the main thread handles no events. A
            // service call that waited for the main thread would therefore hang here; it has to
            // post its work and return.
            std::jthread worker([&] { rig.service->showProcessingNotification(QStringLiteral("from a worker")); });
        }
        QTRY_VERIFY(rig.window());
        // Widgets may live only in the GUI thread, so the view must have been created there and
        // not by the worker.
        QCOMPARE(rig.view()->thread(), QThread::currentThread());
        QCOMPARE(rig.view()->messageLabel()->text(), QStringLiteral("from a worker"));
    }

    // "Copy Again" leaves exactly the message on the clipboard and "Copied" for 2 s.
    void copyLeavesTheMessageAndShowsCopiedForTwoSeconds() {
        Rig rig;
        // The clipboard starts with another program's HTML. If that format survived the copy, a
        // rich text target would paste the old content instead of the message.
        rig.pasteboard.ownByOtherApplication({{QStringLiteral("text/html"), "<p>old</p>"}});
        // Outer spaces, tags, an ampersand and a line break would each reveal trimming, markup
        // parsing or escaping on the way to the label or the clipboard.
        const QString message = QStringLiteral("  two spaces, <b>tags</b> & a line\nend  ");
        rig.service->showTranscriptionNotification(message);
        QVERIFY(testing_support::drainPostedEvents());
        NotificationToastView* view = rig.view();
        QCOMPARE(view->messageLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(view->messageLabel()->text(), message);
        view->actionButton()->click();
        // Compares the entire contents, so a second format next to the plain text would fail as
        // well.
        QCOMPARE(rig.pasteboard.contents(), (Pasteboard::Snapshot{{Pasteboard::kPlainText, message.toUtf8()}}));
        QVERIFY(rig.pasteboard.isOwnedByProgram());
        QVERIFY(view->isCopied());
        QCOMPARE(view->actionButton()->text(), QStringLiteral("✓ Copied"));
        screen_shot::save(rig.window(), QStringLiteral("notify"), QStringLiteral("ToastCopied"));
        const QStringList problems = screen_shot::problems(rig.window(), {"✓ Copied"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        // The first press is at 0 ms and the second at 1000. "Copied" must still show at 1999 and
        // be gone at 2000; had the second press restarted the period, it would last until 3000.
        // All of this stays within the toast's 4 seconds, so the view remains valid.
        rig.clock.advance(1000);
        view->actionButton()->click();  // a second press does not stretch the first one's time
        rig.clock.advance(999);
        QVERIFY(view->isCopied());
        rig.clock.advance(1);
        QVERIFY(!view->isCopied());
        QCOMPARE(view->actionButton()->text(), QStringLiteral("Copy Again"));
    }

    // A clipboard that refuses the text shows no "Copied".
    void aRefusedCopyShowsNoConfirmation() {
        Rig rig;
        rig.pasteboard.refuseStrings = true;
        rig.service->showTranslationNotification(QStringLiteral("hola"));
        QVERIFY(testing_support::drainPostedEvents());
        rig.view()->actionButton()->click();
        // The confirmation follows the result of the write, not the press itself.
        QVERIFY(!rig.view()->isCopied());
    }

    // A system toast gets a button only when pressing it can act.
    void anActionButtonOnlyWhenItCanAct_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("url");  // "-": none
        QTest::addColumn<QString>("opens");  // "": no button
        QTest::newRow("title and no address") << "Open" << "-" << "";
        QTest::newRow("https address") << "Open" << "https://example.com/a?b=1" << "https://example.com/a?b=1";
        QTest::newRow("http address") << "Open" << "http://example.com" << "http://example.com";
        // This row and the next parse as URLs but have schemes other than http and https, so the
        // scheme alone has to rule the button out.
        QTest::newRow("file address") << "Open" << "file:///etc/passwd" << "";
        QTest::newRow("script address") << "Open" << "javascript:alert(1)" << "";
        // The space in the host makes the URL invalid although it begins with http.
        QTest::newRow("address that does not parse") << "Open" << "http://exa mple.com" << "";
    }
    void anActionButtonOnlyWhenItCanAct() {
        QFETCH(QString, action);
        QFETCH(QString, url);
        QFETCH(QString, opens);
        Rig rig;
        // The action title is given in each row, so whether a button appears depends on the
        // address alone.
        rig.service->showNotification(QStringLiteral("Wispertail"), QStringLiteral("A message"), action,
                                      url == u"-" ? std::nullopt : std::optional(url), std::nullopt,
                                      NotificationService::NotificationType::system);
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.view());
        QAbstractButton* button = rig.view()->actionButton();
        if (opens.isEmpty()) {
            QVERIFY(!button);
            return;
        }
        QVERIFY(button);
        button->click();
        // One press opens one address, and the list is compared whole to catch a second opening.
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl(opens)});
        // The same button slot serves "Copy Again" on result toasts. Opening a link must neither
        // claim a copy nor touch the clipboard.
        QVERIFY(!rig.view()->isCopied());
        QVERIFY(rig.pasteboard.log.isEmpty());
    }

    // Results and service messages are never read as markup.
    void textsArePlain() {
        Rig rig;
        rig.service->showNotification(QStringLiteral("<i>Wispertail</i>"), QStringLiteral("<img src=x>&amp;"),
                                      std::nullopt, std::nullopt, std::nullopt,
                                      NotificationService::NotificationType::system);
        QVERIFY(testing_support::drainPostedEvents());
        // A QLabel defaults to Qt::AutoText, which switches to rich text when the string looks
        // like markup. Since text() returns the raw string either way, the format check is what
        // proves the tags are not interpreted.
        QCOMPARE(rig.view()->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(rig.view()->titleLabel()->text(), QStringLiteral("<i>Wispertail</i>"));
        QCOMPARE(rig.view()->messageLabel()->textFormat(), Qt::PlainText);
    }

    // Without a compositing manager the corners are cut away; with one the window is translucent.
    void cornersAreCutWithoutACompositor() {
        for (bool compositing : {false, true}) {
            Rig rig;
            // Set after the manager was built but before the toast, so the manager has to look at
            // it when it creates the window.
            rig.screens.compositing = compositing;
            rig.service->showTranscriptionNotification(QStringLiteral("hello"));
            QVERIFY(testing_support::drainPostedEvents());
            QWidget* window = rig.window();
            QCOMPARE(window->testAttribute(Qt::WA_TranslucentBackground), compositing);
            const QRegion mask = window->mask();
            if (compositing) {
                // The translucent window shapes its corners with transparent pixels, so it needs
                // no mask.
                QVERIFY(mask.isEmpty());
                continue;
            }
            const QRect r = window->rect();
            for (QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                QVERIFY2(!mask.contains(corner), qPrintable(QStringLiteral("corner %1,%2").arg(corner.x()).arg(corner.y())));
            // The centre and the middles of two edges must remain, otherwise a mask that is too
            // small or misplaced would pass the corner checks.
            QVERIFY(mask.contains(r.center()));
            QVERIFY(mask.contains(QPoint(r.center().x(), 0)));
            QVERIFY(mask.contains(QPoint(0, r.center().y())));
        }
    }

    // The toast goes to the screen under the pointer, else the primary.
    void theScreenUnderThePointer() {
        Rig rig;
        // A second screen to the right of the primary. Its area starts at y = 0, so the toast's
        // top is 20 here and not 50, and its last column is 2859.
        rig.pointerArea = QRect(1600, 0, 1280, 1024);
        rig.service->showTranscriptionNotification(QStringLiteral("hello"));
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.window()->geometry().topRight(), QPoint(1600 + 1280 - 20 - 1, 20));
        // Needed before the second half: a toast still on show would be reused in place and stay
        // on the other screen.
        rig.toasts->closeNotification();
        rig.pointerArea.reset();
        rig.service->showTranscriptionNotification(QStringLiteral("hello"));
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.window()->geometry().topRight(), QPoint(1600 - 20 - 1, 30 + 20));
    }

    // "Glass" plays once per toast only with the sound switched on, and never for a suppressed one.
    void theSoundPlaysOnlyWhenSwitchedOn_data() {
        QTest::addColumn<QVariant>("sound");
        QTest::addColumn<bool>("kindOn");
        QTest::addColumn<bool>("toastsOn");
        QTest::addColumn<bool>("plays");
        QTest::newRow("on") << QVariant(true) << true << true << true;
        // An invalid QVariant means the key is never written, which checks that the sound is off
        // by default.
        QTest::newRow("absent") << QVariant() << true << true << false;
        QTest::newRow("off") << QVariant(false) << true << true << false;
        QTest::newRow("on, kind switched off") << QVariant(true) << false << true << false;
        QTest::newRow("on, toasts switched off") << QVariant(true) << true << false << false;
    }
    void theSoundPlaysOnlyWhenSwitchedOn() {
        QFETCH(QVariant, sound);
        QFETCH(bool, kindOn);
        QFETCH(bool, toastsOn);
        QFETCH(bool, plays);
        Rig rig(toastsOn);
        QTemporaryDir folder;
        // An empty file will do, because the fake player only records what it is asked to play.
        QFile glass(folder.path() + QStringLiteral("/Glass.wav"));
        QVERIFY(glass.open(QIODevice::WriteOnly));
        glass.close();
        FakeSoundPlayer player;
        SystemSoundManager sounds(player, *rig.env.defaults, rig.clock, {folder.path() + QStringLiteral("/")});
        // The sound may become known only after some event processing, so the lookup is repeated.
        // Going on without it could make the silent rows pass for the wrong reason.
        QTRY_VERIFY(sounds.getSoundByName(QStringLiteral("Glass")));
        rig.service->setSounds(&sounds);
        if (sound.isValid()) rig.env.defaults->set(QStringLiteral("NotificationSoundEnabled"), sound);
        if (!kindOn) rig.env.defaults->set(QStringLiteral("TranscriptNotificationsEnabled"), false);
        // Drops whatever setup may have logged, leaving only what the toast causes.
        player.clearLog();
        rig.service->showTranscriptionNotification(QStringLiteral("hello"));
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(player.played(), plays ? QStringList{QStringLiteral("file Glass.wav")} : QStringList{});
        // The toast does not depend on the sound: the "absent" and "off" rows are silent but still
        // show a window.
        QCOMPARE(bool(rig.window()), kindOn && toastsOn);
    }

    // The notification permission is whether a server answers; nobody asked: not granted.
    void permissionIsAnAnsweringServer() {
        NotificationService service;
        QVERIFY(!service.hasPermission());
        FakeNotifier notifier;
        service.setNotifier(&notifier);
        // Running first and stopped second, so an earlier grant has to be withdrawn by a later
        // answer.
        for (bool runs : {true, false}) {
            notifier.serverRuns = runs;
            bool answered = false;
            service.checkPermission([&] { answered = true; });
            // Read without turning the event loop: with this notifier the callback has run by the
            // time checkPermission returns.
            QVERIFY(answered);
            QCOMPARE(service.hasPermission(), runs);
        }
        // Each check puts the question again; an earlier answer is not reused.
        QCOMPARE(notifier.permissionQuestions, 2);
    }

    // Every corner keeps a toast wholly inside the area, also one larger than the area.
    void everyCornerStaysInside() {
        TestEnvironment env;
        FakeScreenGeometry screens;
        screens.screen = QRect(0, 0, 400, 300);
        // Only the placement arithmetic is used here, so the manager needs neither a clock nor a
        // pointer callback. The fake is given no usable area, so the full 400 by 300 screen
        // counts.
        CustomNotificationManager toasts({env.defaults.get(), nullptr, &screens, {}});
        using P = CustomNotificationManager::NotificationPosition;
        for (P p : {P::topRight, P::topLeft, P::bottomRight, P::bottomLeft}) {
            toasts.setPosition(p);
            const auto frame = toasts.calculateFrame(QSize(420, 120));
            // 420 is wider than the 400 of the screen. The left edge is pinned to 0 in the
            // right-hand corners too, where anchoring to the right would push the start of the
            // text off the screen.
            QVERIFY(frame && frame->left() == 0 && frame->top() >= 0 && frame->bottom() < 300);
            const auto fits = toasts.calculateFrame(QSize(340, 100));
            // A size that fits keeps the 20 gap on all sides: 400 - 40 = 360 wide and 300 - 40 =
            // 260 high.
            QVERIFY(fits && QRect(20, 20, 360, 260).contains(*fits));
        }
    }

    // A tray panel that reserves no space: a toast in any corner stays off it, on the screen under the
    // pointer as on the main one.
    void toastsStayOffThePanels_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("underPointer");
        for (const char* p : {"Top Right", "Top Left", "Bottom Right", "Bottom Left"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, main screen").arg(p))) << p << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, under the pointer").arg(p))) << p << true;
        }
    }
    void toastsStayOffThePanels() {
        QFETCH(QString, position);
        QFETCH(bool, underPointer);
        Rig rig;
        // With no usable area reported, the panel frames are the only hint of what to avoid.
        rig.screens.available.reset();
        const QRect screen = *rig.screens.screen;
        if (underPointer) rig.pointerArea = screen;
        // Covers x 1400 to 1599 and y 0 to 31. The task bar below it takes the full width from y
        // 860 to 899. The - 199 and - 39 allow for right() and bottom() being the last pixel
        // inside.
        const QRect tray(screen.right() - 199, 0, 200, 32);
        const QRect taskBar(0, screen.bottom() - 39, screen.width(), 40);
        rig.screens.panelFrames = {tray, taskBar};
        rig.env.defaults->set(QStringLiteral("CustomNotificationPosition"), position);
        const std::optional<QRect> frame = rig.toasts->calculateFrame(QSize(360, 100));
        QVERIFY(frame);
        QVERIFY2(!frame->intersects(tray) && !frame->intersects(taskBar),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame->x()).arg(frame->y()).arg(frame->width()).arg(frame->height())));
        // Stricter than not touching the panels: rows 32 to 859 remain (900 - 72 = 828), so even a
        // toast in the top left, beside the tray, has to start below the tray's height.
        QVERIFY(QRect(0, 32, screen.width(), screen.height() - 72).contains(*frame));
    }

    // A compact toast recycled into a large one and expanded stays in its corner, inside the area.
    void recyclingAndExpandingStayAnchored_data() {
        QTest::addColumn<QString>("position");
        for (const char* p : {"Top Right", "Top Left", "Bottom Right", "Bottom Left"}) QTest::newRow(p) << p;
    }
    void recyclingAndExpandingStayAnchored() {
        QFETCH(QString, position);
        Rig rig;
        rig.env.defaults->set(QStringLiteral("CustomNotificationPosition"), position);
        // Has no pointer callback, so placement falls back to the primary screen. The old manager
        // is destroyed by this assignment, and the service must get the new pointer before the
        // first toast.
        rig.toasts = std::make_unique<CustomNotificationManager>(CustomNotificationManager::Dependencies{
            rig.env.defaults.get(), &rig.clock, &rig.screens, {}});
        rig.service->setToastManager(rig.toasts.get());
        const QRect area(0, 30, 1600, 870);
        const bool right = position.endsWith(u"Right"), top = position.startsWith(u"Top");
        // Both sides of each comparison are last pixels inside, so the gap is 20 with no
        // correction: on the right 1599 - 20 = 1579, at the bottom 899 - 20 = 879.
        auto anchored = [&](const QRect& g) {
            return area.contains(g) && (right ? g.right() == area.right() - 20 : g.left() == area.left() + 20) &&
                   (top ? g.top() == area.top() + 20 : g.bottom() == area.bottom() - 20);
        };
        rig.service->showTranscriptionNotification(QStringLiteral("short"));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(anchored(rig.window()->geometry()));
        // Changed while the compact toast is still up, so the next message has to resize the
        // existing window from 340 to 420 without leaving its corner.
        rig.toasts->setStyle(CustomNotificationManager::NotificationStyle::large);
        rig.service->showTranscriptionNotification(kLong);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.window()->width(), 420);
        QVERIFY2(anchored(rig.window()->geometry()), qPrintable(QDebug::toString(rig.window()->geometry())));
        const int collapsed = rig.window()->height();
        QVERIFY(rig.view()->expandButton());
        // The window takes its new height once posted events have run. In a bottom corner it has
        // to grow upwards, or it would slip past the area's lower edge.
        rig.view()->expandButton()->click();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.window()->height() > collapsed);
        QVERIFY2(anchored(rig.window()->geometry()), qPrintable(QDebug::toString(rig.window()->geometry())));
    }

    // With a compositing manager: room for the shadow, a slide of 12 inwards while fading in
    // over 250 ms, a fade out over 200 ms. Without one: no shadow, no room, everything at once.
    void theCompositorDecidesLookAndMotion_data() {
        QTest::addColumn<bool>("compositing");
        QTest::addColumn<QString>("position");
        QTest::newRow("no compositor, top right") << false << "Top Right";
        QTest::newRow("no compositor, bottom left") << false << "Bottom Left";
        QTest::newRow("compositor, top right") << true << "Top Right";
        QTest::newRow("compositor, bottom left") << true << "Bottom Left";
    }
    void theCompositorDecidesLookAndMotion() {
        QFETCH(bool, compositing);
        QFETCH(QString, position);
        Rig rig;
        rig.env.defaults->set(QStringLiteral("CustomNotificationPosition"), position);  // taken over at once
        rig.screens.compositing = compositing;
        ShownAt shown;
        rig.service->showTranscriptionNotification(QStringLiteral("hello"));
        QVERIFY(testing_support::drainPostedEvents());
        // The manual clock has not moved since the toast appeared, so this is the moment its 4
        // seconds began.
        const std::int64_t shownAt = rig.clock.monotonicMs();
        // A guarded pointer, because the window outlives the manager's own reference during the
        // fade and may be deleted at its end.
        QPointer<QWidget> window = rig.window();
        NotificationToastView* view = rig.view();
        const QMargins margins = compositing ? NotificationToastView::shadowMargins() : QMargins();
        QCOMPARE(rig.toasts->windowMargins(), margins);
        QCOMPARE(view->geometry(), QRect(QPoint(margins.left(), margins.top()), view->size()));
        QCOMPARE(view->isTranslucent(), compositing);
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(view->graphicsEffect());
        QCOMPARE(shadow != nullptr, compositing);
        if (shadow) {
            QCOMPARE(shadow->color(), QColor::fromRgbF(0, 0, 0, 0.2F));
            QCOMPARE(shadow->blurRadius(), 16.0);
            QCOMPARE(shadow->offset(), QPointF(0, 8));
            // The shadow spreads 16 by its blur and is shifted down by 8, so it needs 24 below and
            // 16 at the sides. Smaller margins would clip it at the window's edge.
            QVERIFY(margins.bottom() >= 16 + 8 && margins.left() >= 16 && margins.right() >= 16);
        }
        // calculateFrame places the visible toast, and the shadow margins are added around it. The
        // toast itself thus sits in the same spot with and without a compositor.
        const QRect toast = *rig.toasts->calculateFrame(view->size());
        QCOMPARE(*rig.toasts->toastFrame(), toast);
        const QRect placed = toast.marginsAdded(margins);
        // The offset of the starting point from the final place: a toast on the right starts 12
        // further right and moves left, one on the left does the opposite.
        const int inwards = position.endsWith(u"Right") ? 12 : -12;
        // Mapped 12 beside its place to slide in; without a compositor where it stays.
        QCOMPARE(shown.geometries, QList<QRect>{compositing ? placed.translated(inwards, 0) : placed});
        if (compositing) {
            QCOMPARE(window->geometry(), placed.translated(inwards, 0));
            QCOMPARE(window->windowOpacity(), 0.0);
            // The animation advances in steps of 16 ms. 128 is the eighth and about halfway, 224
            // still lies before the end at 250, and 256 is the first step past it.
            rig.clock.advance(128);
            QVERIFY(window->x() != placed.x() && window->x() != placed.x() + inwards);
            QVERIFY(window->windowOpacity() > 0.0 && window->windowOpacity() < 1.0);
            rig.clock.advance(224 - 128);  // a step shortly before the end
            QVERIFY(window->windowOpacity() < 1.0);
            rig.clock.advance(256 - 224);  // the first step at or past 250 ms
        }
        // Without a compositor this holds with no time passed at all, as the block above is
        // skipped.
        QCOMPARE(window->geometry(), placed);
        QCOMPARE(window->windowOpacity(), 1.0);
        const QImage picture = onDesktop(window);
        screen_shot::saveImage(picture, QStringLiteral("notify"),
                               compositing ? QStringLiteral("ToastTranslucent") : QStringLiteral("ToastOpaque"));
        // The desktop shows at the corners (cut away, or see-through), never black.
        const QColor corner = picture.pixelColor(0, 0);
        // The shadow may darken the translucent corner slightly, so its grey value only has to
        // exceed 84 (114 - 30). A corner cut away by the mask shows the desktop's exact colour.
        if (compositing)
            QVERIFY2(qGray(corner.rgb()) > qGray(kDesktop.rgb()) - 30, qPrintable(QDebug::toString(corner)));
        else
            QCOMPARE(corner, kDesktop);

        // Goes to 1 ms before the end, counted from the showing and not from the end of the slide:
        // 3743 ms more with a compositor (3999 - 256), 3999 without.
        rig.clock.advance(shownAt + 4000 - 1 - rig.clock.monotonicMs());
        QVERIFY(rig.window());
        rig.clock.advance(1);
        QVERIFY(!rig.window());  // forgotten when the fade starts
        // The manager has let go of the window in both cases, but with a compositor it stays on
        // screen to fade out.
        QCOMPARE(bool(window && window->isVisible()), compositing);
        if (!compositing) return;
        rig.clock.advance(96);
        QVERIFY(window && window->isVisible());
        QVERIFY(window->windowOpacity() > 0.0 && window->windowOpacity() < 1.0);
        // 192 ms into the fade, still short of 200; the next step lands on 208 and ends it.
        rig.clock.advance(96);  // the last step before the end
        QVERIFY(window && window->isVisible());
        rig.clock.advance(16);
        // Either outcome is accepted, since a hidden window may still await deletion.
        QVERIFY(!window || !window->isVisible());
    }

    // A new size glides there over 300 ms with a compositor, and is taken at once without.
    void aNewSizeGlidesOnlyWithACompositor() {
        for (bool compositing : {false, true}) {
            Rig rig;
            rig.screens.compositing = compositing;
            rig.service->showTranscriptionNotification(kLong);
            QVERIFY(testing_support::drainPostedEvents());
            // Longer than the 250 ms slide and well short of the 4 s lifetime. Measured any
            // earlier, the starting geometry would be a point in mid-slide.
            rig.clock.advance(400);  // the slide-in is over
            QWidget* window = rig.window();
            const QMargins margins = rig.toasts->windowMargins();
            const QRect before = window->geometry();
            rig.view()->expandButton()->click();
            QVERIFY(testing_support::drainPostedEvents());
            // The manager reports the target frame at once, even while the window itself is still
            // on its way there.
            const QRect after = *rig.toasts->toastFrame();
            // The earlier geometry includes the shadow margins and the toast frame does not, so
            // they are taken off before comparing.
            QVERIFY(after.height() > before.height() - margins.top() - margins.bottom());
            QCOMPARE(after, *rig.toasts->calculateFrame(rig.view()->size()));  // still in its corner
            if (compositing) {
                // No time has passed since the press, so the glide has not taken its first step.
                QCOMPARE(window->geometry(), before);
                // Roughly the middle of the 300 ms. The 160 that follow make 304, the first 16 ms
                // step past the end.
                rig.clock.advance(144);
                QVERIFY(window->height() > before.height() && window->height() < after.height() + margins.top() + margins.bottom());
                rig.clock.advance(160);
            }
            QCOMPARE(window->geometry(), after.marginsAdded(margins));
        }
    }

    // A toast that is fading out no longer steers the one that replaced it.
    void aFadingToastLeavesItsSuccessorAlone() {
        Rig rig;
        rig.screens.compositing = true;
        rig.service->showTranscriptionNotification(QStringLiteral("first"));
        QVERIFY(testing_support::drainPostedEvents());
        QPointer<NotificationToastView> fading = rig.view();
        // The manager forgets the toast as soon as its fade begins, so the next message gets a new
        // view instead of reusing this one.
        rig.toasts->closeNotification();
        rig.service->showTranscriptionNotification(QStringLiteral("second"));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.view() && rig.view() != fading);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(rig.view(), &enter);  // the pointer rests on the new toast
        // The clock has not moved since the close, so the old view is still fading and can receive
        // events.
        QVERIFY(fading);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(fading, &leave);  // and leaves the old one
        // Far past the 4 s lifetime. The second toast survives only because the pointer holds it
        // open; had the old view's leave event reached the manager, the countdown would have
        // resumed and closed it.
        rig.clock.advance(10000);
        QVERIFY(rig.window());
        QCOMPARE(rig.view()->messageLabel()->text(), QStringLiteral("second"));
    }

    // A second toast takes the place of the first, also after the corner preference changed.
    void aRecycledToastStaysWhereItIs() {
        Rig rig;
        rig.service->showTranscriptionNotification(QStringLiteral("first"));
        QVERIFY(testing_support::drainPostedEvents());
        const QRect first = rig.window()->geometry();
        // The new corner applies to the next window that is placed. Moving a toast already on show
        // would make it jump across the screen.
        rig.toasts->setPosition(CustomNotificationManager::NotificationPosition::bottomLeft);
        rig.service->showTranscriptionNotification(QStringLiteral("second"));
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.window()->geometry(), first);
        // Ends the reuse, so the third toast is placed afresh and takes the new corner: left 20,
        // last row 879.
        rig.toasts->closeNotification();
        rig.service->showTranscriptionNotification(QStringLiteral("third"));
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.window()->geometry().bottomLeft(), QPoint(20, 30 + 870 - 1 - 20));
    }

    // Both styles at their sizes, collapsed and expanded.
    void screens_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("width");
        QTest::newRow("Compact") << "Compact" << false << 340;
        QTest::newRow("Large") << "Large" << false << 420;
        QTest::newRow("CompactExpanded") << "Compact" << true << 340;
        QTest::newRow("LargeExpanded") << "Large" << true << 420;
    }
    void screens() {
        QFETCH(QString, style);
        QFETCH(bool, expanded);
        QFETCH(int, width);
        Rig rig(true, style);
        // Calls the manager directly, so the title, button and action are the test's own and none
        // of the service's switches take part.
        rig.toasts->show(QStringLiteral("Notification Test"), kLong, std::nullopt, QStringLiteral("Copy Again"),
                         [] { return true; }, 4.0);
        QVERIFY(testing_support::drainPostedEvents());
        NotificationToastView* view = rig.view();
        QVERIFY(view->expandButton());
        if (expanded) {
            view->expandButton()->click();
            QVERIFY(testing_support::drainPostedEvents());
            QVERIFY(view->isExpanded());
            QCOMPARE(view->expandButton()->toolTip(), QStringLiteral("Collapse"));
        } else {
            QCOMPARE(view->expandButton()->toolTip(), QStringLiteral("Expand"));
        }
        QCOMPARE(rig.window()->width(), width);
        // Holds because no compositor is simulated here: without shadow margins the window is
        // exactly the toast.
        QCOMPARE(rig.window()->size(), view->size());
        // A greater height would leave a gap under the text, a smaller one would cut it off.
        QCOMPARE(view->height(), view->layout()->totalSizeHint().height());  // no empty space
        // The row's name becomes part of the picture's name, so each style and state is saved
        // under its own.
        screen_shot::save(rig.window(), QStringLiteral("notify"),
                          QStringLiteral("Toast%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        const QStringList problems = screen_shot::problems(rig.window(), {"Notification Test", "Copy Again"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file and not a header. Without it the class's meta-object would be undefined at link time.
WT_TEST(TestToasts)
#include "TestToasts.moc"
