#include "account/APITokenService.h"
#include "app/NotificationCenter.h"
#include "app/WindowStateManager.h"
#include "onboarding/LoginWindow.h"
#include "support/EnglishTexts.h"
#include "support/EventDrain.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/ServiceEndpoints.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWindow>

class TestLoginWindow : public QObject {
    Q_OBJECT

    struct Fixture {
        TestEnvironment env;
        FakeWorkspace workspace;
        NotificationCenter notifications;
        QStringList events;  // dismissal, lowering and notifications, in order
        LoginWindow login{LoginWindow::Dependencies{env.defaults.get(), &workspace, &notifications,
                                                    [this] { events << "lower"; }}};
        int dismissals = 0;

        Fixture() {
            login.onDismiss = [this] {
                ++dismissals;
                events << "dismissed";
            };
            QObject::connect(&notifications, &NotificationCenter::posted,
                             [this](const QString& name, const QVariant&) { events << name; });
        }
        QList<QUrl> opened() const { return workspace.openedUrls(); }
        QPushButton* button(const char* name) const {
            return login.window()->findChild<QPushButton*>(QString::fromLatin1(name));
        }
    };

private slots:
    // Every way the window goes away runs the dismissal once, then forgets it.
    void dismissRunsOnceAndIsCleared_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close() on the open window") << "close";
        QTest::newRow("the title bar's close button") << "titleBar";
        QTest::newRow("signing in with the browser") << "signIn";
        QTest::newRow("entering the token by hand") << "manual";
        QTest::newRow("close() on a window never shown") << "neverShown";
    }
    void dismissRunsOnceAndIsCleared() {
        QFETCH(QString, how);
        Fixture f;
        if (how != "neverShown") {
            f.login.show();
            QVERIFY(f.login.isVisible());
        }

        if (how == "close" || how == "neverShown") f.login.close();
        if (how == "titleBar") f.login.window()->windowHandle()->close();
        if (how == "signIn") f.button("signInButton")->click();
        if (how == "manual") f.button("manualTokenLink")->click();
        // The browser route closes on the next turn.
        QCOMPARE(f.dismissals, how == "signIn" ? 0 : 1);
        QVERIFY(testing_support::drainPostedEvents());

        QCOMPARE(f.dismissals, 1);
        QVERIFY(!f.login.onDismiss);
        QVERIFY(!f.login.isVisible());
        // A later close, by any route, has nothing left to run.
        f.login.close();
        f.login.show();
        f.login.window()->windowHandle()->close();
        QCOMPARE(f.dismissals, 1);
    }

    // The action may set up the next one (for a later showing); that one stays.
    void dismissActionMayInstallTheNext() {
        Fixture f;
        int second = 0;
        f.login.onDismiss = [&] { f.login.onDismiss = [&] { ++second; }; };
        f.login.show();
        f.login.close();
        QVERIFY(f.login.onDismiss);
        QCOMPARE(second, 0);
        f.login.show();
        f.login.close();
        QCOMPARE(second, 1);
    }

    void signInOpensTheServicePage_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no setting: the production service")
            << QString() << "https://api.wispertail.com/auth/google?source=desktop";
        QTest::newRow("a trailing slash is not doubled")
            << "http://127.0.0.1:8123/" << "http://127.0.0.1:8123/auth/google?source=desktop";
        QTest::newRow("a base with a path keeps it")
            << "https://example.org/wt" << "https://example.org/wt/auth/google?source=desktop";
    }
    void signInOpensTheServicePage() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, expected);
        Fixture f;
        if (!baseUrl.isEmpty()) f.env.defaults->set(ServiceEndpoints::kBaseUrlKey, baseUrl);

        QCOMPARE(f.login.signInUrl(), expected);
        f.login.show();
        f.button("signInButton")->click();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(f.opened().size(), 1);
        QCOMPARE(f.opened().first().toString(), expected);
        QCOMPARE(f.opened().first().query(), QStringLiteral("source=desktop"));
        QVERIFY(!f.login.isVisible());
    }

    // Only a web page is ever handed to the browser; the window stays for another try.
    void nonWebAddressIsNeverOpened_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::newRow("a local file") << "file:///etc";
        QTest::newRow("a script") << "javascript:alert(1)";
        QTest::newRow("another protocol") << "ftp://example.org";
        QTest::newRow("no scheme at all") << "api.example.org";
    }
    void nonWebAddressIsNeverOpened() {
        QFETCH(QString, baseUrl);
        Fixture f;
        LogCapture log;
        f.env.defaults->set(ServiceEndpoints::kBaseUrlKey, baseUrl);
        f.login.show();
        f.button("signInButton")->click();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(f.opened().isEmpty());
        QVERIFY(f.login.isVisible());
        QCOMPARE(f.dismissals, 0);
        QVERIFY(log.anyStartsWith(QStringLiteral("⚠️ Sign-in page not opened")));
    }

    // The link: the window goes (its dismissal first), the wizard steps back, then
    // the token field is asked for, so the settings window opens last and on top.
    void manualTokenOrder() {
        Fixture f;
        f.login.show();
        f.button("manualTokenLink")->click();
        QCOMPARE(f.events, QStringList({"dismissed", "lower", "ShowTokenDialog"}));
        QVERIFY(!f.login.isVisible());
        QVERIFY(f.opened().isEmpty());
    }

    // The shared window's step before the token field: a floating wizard drops to the ordinary level.
    void wizardStepsBackForTheTokenField() {
        TestEnvironment env;
        QWidget wizard(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        wizard.show();
        WindowStateManager::shared().registerOnboardingWindow(&wizard);
        LoginWindow::lowerOnboardingWindow();
        QVERIFY(!(wizard.windowHandle()->flags() & Qt::WindowStaysOnTopHint));
        QVERIFY(wizard.isVisible());
        WindowStateManager::shared().unregisterOnboardingWindow();
    }

    // Centred by its frame on the whole screen under the pointer; an ordinary window in the
    // taskbar, so a window above it never makes it unreachable.
    void placementAndFlags() {
        Fixture f;
        LogCapture log;
        f.login.show();
        QWidget* window = f.login.window();
        const QRect full = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(qAbs(window->frameGeometry().center().x() - full.center().x()) <= 1);
        QVERIFY(qAbs(window->frameGeometry().center().y() - full.center().y()) <= 1);
        QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(f.env.screenGeometry.keptOffTaskbar.isEmpty());
        QVERIFY(log.anyStartsWith("📍 Centered window on screen: "));
        // A second show reuses the same window.
        f.login.show();
        QCOMPARE(f.login.window(), window);
    }

    // The window manager keeps it above the wizard while both show: transient for it,
    // also when the wizard opened second. Alone it belongs to no window.
    void keptAboveTheWizard() {
        Fixture f;
        QWidget wizard;
        WindowStateManager::shared().registerOnboardingWindow(&wizard);
        f.login.show();
        QVERIFY(!f.login.window()->windowHandle()->transientParent());
        wizard.show();
        f.login.raiseAboveOnboardingWindow();
        QVERIFY(f.login.isVisible());
        QCOMPARE(f.login.window()->windowHandle()->transientParent(), wizard.windowHandle());
        QCOMPARE(f.login.window()->windowHandle()->type(), Qt::Dialog);  // a Window's parent is not told
        QCOMPARE(f.dismissals, 0);  // hidden and shown again, not closed
        f.login.close();
        f.login.show();
        QCOMPARE(f.login.window()->windowHandle()->transientParent(), wizard.windowHandle());
        f.login.close();
        wizard.hide();
        f.login.show();
        QVERIFY(!f.login.window()->windowHandle()->transientParent());
        QCOMPARE(f.login.window()->windowHandle()->type(), Qt::Window);
        WindowStateManager::shared().unregisterOnboardingWindow();
    }

    // No browser to open: the window stays with the reason and the address to copy.
    void noBrowserShowsTheAddress() {
        Fixture f;
        LogCapture log;
        FakePasteboard pasteboard;
        f.env.platform.pasteboard = &pasteboard;
        Platform::install(f.env.platform);
        f.env.defaults->set(ServiceEndpoints::kBaseUrlKey, "http://127.0.0.1:8123");
        f.workspace.setOpenSucceeds(false);
        f.login.show();
        QWidget* error = f.login.window()->findChild<QWidget*>("browserError");
        QVERIFY(error && !error->isVisible());
        f.button("signInButton")->click();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(f.login.isVisible());
        QCOMPARE(f.dismissals, 0);
        QVERIFY(error->isVisible());
        auto* address = f.login.window()->findChild<QLineEdit*>("signInAddress");
        QCOMPARE(address->text(), QString("http://127.0.0.1:8123/auth/google?source=desktop"));
        QVERIFY(address->isReadOnly());
        f.button("copyAddressButton")->click();
        QCOMPARE(pasteboard.string(), std::optional<QString>(address->text()));
        QVERIFY(log.contains("❌ Sign-in page not opened: no web browser could be started"));
        // A browser that opens later: the window goes as usual.
        f.workspace.setOpenSucceeds(true);
        f.button("signInButton")->click();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!f.login.isVisible());
        QCOMPARE(f.dismissals, 1);
    }

    // The window in the German interface, as it opens and with no browser to open: no English text.
    void showsOnlyGerman_data() {
        QTest::addColumn<bool>("browser");
        QTest::newRow("as it opens") << true;
        QTest::newRow("no browser") << false;
    }
    void showsOnlyGerman() {
        QFETCH(bool, browser);
        testing_support::German german;
        Fixture f;
        FakePasteboard pasteboard;
        f.env.platform.pasteboard = &pasteboard;
        Platform::install(f.env.platform);
        f.env.defaults->set(ServiceEndpoints::kBaseUrlKey, "http://127.0.0.1:8123");
        f.workspace.setOpenSucceeds(browser);
        f.login.show();
        if (!browser) {
            f.button("signInButton")->click();
            QVERIFY(testing_support::drainPostedEvents());
            QVERIFY(f.login.window()->findChild<QWidget*>("browserError")->isVisible());
        }
        const QStringList english = testing_support::englishTextsIn(f.login.window());
        QVERIFY2(english.isEmpty(), qPrintable(english.join("\n")));
        f.login.close();
    }

    // A sign-in by another route (the wizard's token step, the Account pane) closes the
    // window, running its dismissal; other notifications leave it.
    void signInElsewhereClosesIt() {
        Fixture f;
        f.login.show();
        f.notifications.post("ShowTokenDialog");
        QVERIFY(f.login.isVisible());
        f.notifications.post(APITokenService::kTokenUpdated);
        QVERIFY(!f.login.isVisible());
        QCOMPARE(f.dismissals, 1);
        // Closed already: a later sign-in runs nothing.
        f.notifications.post(APITokenService::kTokenUpdated);
        QCOMPARE(f.dismissals, 1);
    }

    void looksFinishedAtItsRealSize() {
        Fixture f;
        f.login.show();
        QWidget* window = f.login.window();
        QCOMPARE(window->size(), QSize(LoginWindow::kWidth, LoginWindow::kHeight));
        QCOMPARE(window->windowTitle(), QStringLiteral("Sign In"));

        const QImage shot = screen_shot::save(window, QStringLiteral("onboarding"), QStringLiteral("LoginWindow"));
        QCOMPARE(shot.size(), window->size() * window->devicePixelRatio());
        const QStringList problems = screen_shot::problems(
            window, {"Welcome to Wispertail", "Sign in to sync your settings and history", "Continue with Google",
                     "Enter API Token Manually"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QVERIFY2(screen_shot::styleProblems(window).isEmpty(), qPrintable(screen_shot::styleProblems(window).join("; ")));
        // The shared look: no style sheet of its own anywhere in the window.
        for (QWidget* w : window->findChildren<QWidget*>())
            QVERIFY2(w->styleSheet().isEmpty() || w->objectName() == "signInAddress", qPrintable(w->objectName()));
        QVERIFY(!f.button("signInButton")->icon().isNull());  // the globe
        QVERIFY(!f.button("closeButton"));
    }
};

WT_TEST(TestLoginWindow)
#include "TestLoginWindow.moc"
