/*
 * Drives the settings pane that shows the product record, its links, the changelog and the update
 * check, against scripted HTTP replies. Each scenario builds a rig, queues the reply for a request
 * before the action that sends it, opens the pane and waits for the fetch to end before it reads
 * widgets. Clicks then go through the pane into the fake workspace or the version service, and the
 * effects are read back from there. The rig's lookup function returns keys unchanged, so expected
 * texts are the English keys, and it records them so one test can compare them with the string
 * tables.
 */
#include "../account/FakeAlertPresenter.h"
#include "GeneralRig.h"
#include "PaneInWindow.h"
#include "SidebarSelection.h"
#include "account/AboutService.h"
#include "account/VersionService.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "settings/AboutView.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>

namespace {
// `links` is pasted in as raw JSON, so it must be a whole object: "{}" gives a record without
// links. The two changelog entries are ordered newest first, and one log line carries markup so
// that a label reading it as rich text would be noticed.
QByteArray record(const QByteArray& links) {
    return "{\"title\":\"Wispertail Pro\",\"version\":\"2.4.1\",\"description\":\"Talk, do not type\",\"links\":" + links +
           ",\"changelog\":[{\"version\":\"2.4.1\",\"logs\":[\"Faster start\",\"<b>Not bold</b>\"]},"
           "{\"version\":\"2.4.0\",\"logs\":[\"Smaller download\"]}]}";
}

// The current and latest versions are equal and both flags are false, which is the answer the
// status tests expect to read as "Up to date".
const QByteArray kVersionReply =
    "{\"current_version\":\"2.4.1\",\"latest_version\":\"2.4.1\",\"build_hash\":\"abc\",\"is_update_required\":false,"
    "\"is_update_available\":false}";

// The About pane on the General rig's settings and stand-in service, with its own services.
struct AboutRig {
    // The date has to be stored before the version service is built. A check started by
    // construction would add a POST of its own and upset the tests that expect exactly one request
    // or no status text. Opening addresses and quitting are replaced by empty functions, so
    // nothing here can start a browser or end the test process.
    AboutRig() {
        // A check recorded just now: creating the version service starts none.
        general.env.defaults->set(VersionService::kLastCheckKey, VersionService::encodeDate(general.env.clock.now()));
        about = std::make_unique<AboutService>(*general.env.defaults, general.session);
        VersionService::Dependencies v;
        v.defaults = general.env.defaults.get();
        v.clock = &general.env.clock;
        v.session = &general.session;
        v.alerts = &alerts;
        v.openUrl = [](const QUrl&) {};
        v.quit = [] {};
        versions = std::make_unique<VersionService>(v);
    }
    // The pane goes first because it was given plain pointers to the services and the workspace.
    // The members are destroyed after this body, so the services still exist while the general rig
    // settles.
    ~AboutRig() {
        pane.reset();
        general.settle();
    }
    // The lambda for lookups captures the rig, so a pane built from these dependencies must not
    // outlive it. Version "2.4.1" and build "241" are fixed here and come out in the pane as
    // "Version 2.4.1 (241)".
    AboutView::Dependencies dependencies() {
        AboutView::Dependencies d;
        d.about = about.get();
        d.versions = versions.get();
        d.workspace = &workspace;
        d.version = [] { return QStringLiteral("2.4.1"); };
        d.buildNumber = [] { return QStringLiteral("241"); };
        d.localize = [this](const QString& key) {
            asked << key;
            return key;
        };
        return d;
    }
    // Queues one reply for one fetch. A test that refreshes has to call this again before the
    // click.
    void serve(int status, const QByteArray& body) {
        general.service.enqueue("GET", "/api/about", localservice::ScriptedReply::json(status, body));
    }
    AboutView& open() {
        pane = std::make_unique<AboutView>(dependencies());
        pane->resize(580, 900);
        pane->show();
        return *pane;
    }
    // QTRY_VERIFY returns from this helper alone when it times out; the calling test goes on to
    // its own checks. The extra round of events lets work posted at the end of the fetch reach the
    // widgets before they are read.
    void openAndSettle() {
        open();
        QTRY_VERIFY(!about->isLoading());
        QCoreApplication::processEvents();
    }
    // Keeps the order of the pane's buttons, so comparisons check order as well as content. A pane
    // must be open.
    QStringList linkLabels() const {
        QStringList out;
        for (QAbstractButton* b : pane->linkButtons()) out << b->text();
        return out;
    }

    // Declaration order matters: members are destroyed in reverse, so the services go before the
    // alerts, workspace and general rig they or the pane point to.
    GeneralRig general;
    FakeAlertPresenter alerts;
    FakeWorkspace workspace;
    std::unique_ptr<AboutService> about;
    std::unique_ptr<VersionService> versions;
    std::unique_ptr<AboutView> pane;
    QStringList asked;  // the keys the pane looked up in the string tables
};
}  // namespace

class TestAboutView : public QObject {
    Q_OBJECT
private slots:
    void webPages_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::newRow("an https page") << "https://example.org" << true;
        QTest::newRow("an http page") << "http://example.org/docs" << true;
        QTest::newRow("a script") << "javascript:x" << false;
        QTest::newRow("a local file") << "file:///etc/passwd" << false;
        QTest::newRow("a mail address") << "mailto:a@b.c" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("empty") << "" << false;
    }
    void webPages() {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        QCOMPARE(AboutView::webPage(text).has_value(), opens);
    }

    // Only the web page among the three links is shown; the others are left out.
    void onlyWebPagesBecomeLinks() {
        AboutRig rig;
        // All three link fields are filled, so a missing button can come only from the address
        // being refused, not from an absent field.
        rig.serve(200, record("{\"website\":\"https://example.org\",\"documentation\":\"javascript:x\",\"github\":\"file:///etc/passwd\"}"));
        rig.openAndSettle();
        QCOMPARE(rig.linkLabels(), QStringList{"Website"});
        // The click shows that the button carries the record's address unchanged to the workspace,
        // and that one click opens one page.
        QTest::mouseClick(rig.pane->linkButtons().first(), Qt::LeftButton);
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl("https://example.org")});
    }

    void theRecordFillsTheHeaderAndChangelog() {
        AboutRig rig;
        rig.serve(200, record("{\"website\":\"https://w.example\",\"documentation\":\"https://w.example/docs\",\"github\":\"https://g.example\"}"));
        rig.openAndSettle();
        QCOMPARE(rig.pane->titleLabel()->text(), QString("Wispertail Pro"));
        QCOMPARE(rig.pane->descriptionLabel()->text(), QString("Talk, do not type"));
        QCOMPARE(rig.pane->titleLabel()->textFormat(), Qt::PlainText);
        // The build number in brackets is not part of the fetched record; it comes from the rig's
        // `buildNumber` function.
        QCOMPARE(rig.pane->versionLabel()->text(), QString("Version 2.4.1 (241)"));
        QCOMPARE(rig.linkLabels(), (QStringList{"Website", "Documentation", "GitHub"}));
        QVERIFY(!rig.pane->errorLine()->isVisible());
        // The first version is open after the fetch, the second closed.
        QCOMPARE(rig.pane->expandedVersions(), QSet<QString>{"2.4.1"});
        // A closed version still has its button, otherwise it could not be opened again.
        QVERIFY(rig.pane->cardButton("2.4.1"));
        QVERIFY(rig.pane->cardButton("2.4.0"));
        // Visible labels alone are collected, so the log line of the closed card may exist as a
        // hidden widget without failing the test.
        QStringList texts;
        for (QLabel* l : rig.pane->findChildren<QLabel*>())
            if (l->isVisible()) texts << l->text();
        QVERIFY(texts.contains("Faster start"));
        QVERIFY(texts.contains("<b>Not bold</b>"));
        QVERIFY(!texts.contains("Smaller download"));
        // The earlier check for this text proves that at least one label matches, so this loop
        // cannot pass by finding nothing.
        for (QLabel* l : rig.pane->findChildren<QLabel*>())
            if (l->text() == "<b>Not bold</b>") QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    void cardsOpenAndClose() {
        AboutRig rig;
        rig.serve(200, record("{}"));
        rig.openAndSettle();
        // Cards open and close independently. The set starts as {2.4.1}, becomes {2.4.1, 2.4.0}
        // after the first click and {2.4.0} after the second; a pane that kept one card open at a
        // time would fail at the first comparison.
        QTest::mouseClick(rig.pane->cardButton("2.4.0"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(rig.pane->expandedVersions(), (QSet<QString>{"2.4.1", "2.4.0"}));
        QTest::mouseClick(rig.pane->cardButton("2.4.1"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(rig.pane->expandedVersions(), QSet<QString>{"2.4.0"});
        bool shown = false;
        for (QLabel* l : rig.pane->findChildren<QLabel*>()) {
            if (l->text() == "Smaller download" && l->isVisible()) shown = true;
            QVERIFY(!(l->text() == "Faster start" && l->isVisible()));
        }
        QVERIFY(shown);
    }

    // A failed fetch shows the built-in record and the reason.
    void aFailureShowsTheBuiltInRecord() {
        AboutRig rig;
        rig.serve(503, "{\"error\":\"down\"}");
        rig.openAndSettle();
        // The built-in title lacks the "Pro" of the scripted record, so the two sources can be
        // told apart.
        QCOMPARE(rig.pane->titleLabel()->text(), QString("Wispertail"));
        QCOMPARE(rig.pane->descriptionLabel()->text(), QString("Accurate voice transcription for Linux"));
        QVERIFY(rig.pane->errorLine()->isVisible());
        // Just the fixed beginning is compared, because the reason for the failure follows it.
        QVERIFY(rig.pane->errorLabel()->text().startsWith("Unable to load information: "));
        QVERIFY(rig.linkLabels().contains("Website"));
        QVERIFY(rig.linkLabels().contains("Documentation"));
    }

    void aBadBodyShowsTheBuiltInRecord() {
        AboutRig rig;
        // The status is a success but the title is a number, so decoding fails. The pane has to
        // treat this like a failed request and not show a half-read record.
        rig.serve(200, "{\"title\":1}");
        rig.openAndSettle();
        QCOMPARE(rig.pane->titleLabel()->text(), QString("Wispertail"));
        QVERIFY(rig.pane->errorLine()->isVisible());
    }

    void refreshFetchesAgain() {
        AboutRig rig;
        // The first record has no links. The "Website" button can therefore come only from the
        // second reply, which makes it a reliable sign that the refresh arrived.
        rig.serve(200, record("{}"));
        rig.openAndSettle();
        QVERIFY(rig.pane->refreshButton());
        rig.serve(200, record("{\"website\":\"https://again.example\"}"));
        QTest::mouseClick(rig.pane->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(rig.linkLabels(), QStringList{"Website"});
        QCOMPARE(rig.general.service.requests("GET", "/api/about").size(), 2);
    }

    // Checking asks the service and lets the update alert show again.
    void checkForUpdatesAsksTheService() {
        AboutRig rig;
        rig.serve(200, record("{}"));
        rig.openAndSettle();
        rig.general.service.enqueue("POST", "/api/version", localservice::ScriptedReply::json(200, kVersionReply));
        QTest::mouseClick(rig.pane->checkButton(), Qt::LeftButton);
        // Read straight after the click, before the reply is processed: the flag is reset by
        // asking, not by the answer.
        QVERIFY(!rig.versions->updateNotificationShown());
        QTRY_VERIFY(!rig.versions->isCheckingForUpdates());
        QTRY_VERIFY(rig.versions->versionResponse().has_value());
        // One request in total also confirms that building the services sent no check of its own.
        QCOMPARE(rig.general.service.requests("POST", "/api/version").size(), 1);
        QVERIFY(rig.pane->checkButton()->isEnabled());
    }

    // The update line says only what a check of this run found: before one, nothing but the
    // button (a check recorded by an earlier run is no answer); a failed check says so in words,
    // with the reason on hover, also after an earlier one answered.
    void updateStatusSaysOnlyWhatAChecksFound_data() {
        QTest::addColumn<QList<int>>("replies");  // HTTP status of each check in turn; 0: still running
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("indicator");
        QTest::newRow("no check yet") << QList<int>{} << "" << "" << false;
        QTest::newRow("checking") << QList<int>{0} << "Checking for updates..." << "" << true;
        QTest::newRow("answered") << QList<int>{200} << "Up to date" << "" << true;
        QTest::newRow("failed") << QList<int>{503} << "Could not check for updates"
                                << "Server returned status code: 503" << true;
        QTest::newRow("failed after one answered") << QList<int>{200, 503} << "Could not check for updates"
                                                   << "Server returned status code: 503" << true;
        QTest::newRow("answered after one failed") << QList<int>{503, 200} << "Up to date" << "" << true;
    }
    void updateStatusSaysOnlyWhatAChecksFound() {
        QFETCH(QList<int>, replies);
        QFETCH(QString, status);
        QFETCH(QString, why);
        QFETCH(bool, indicator);
        AboutRig rig;
        rig.serve(200, record("{}"));
        rig.openAndSettle();
        // Replies are played in turn on the same pane, so {200, 503} shows that a later failure
        // replaces an earlier answer, and {503, 200} the reverse.
        for (int reply : replies) {
            // No event loop runs between this click and the checks below, so the reply stays
            // unread and the check counts as running. The loop must end here because the button is
            // disabled until the check is over.
            if (reply == 0) {
                rig.general.service.enqueue("POST", "/api/version", localservice::ScriptedReply::json(200, kVersionReply));
                QTest::mouseClick(rig.pane->checkButton(), Qt::LeftButton);
                QVERIFY(!rig.pane->checkButton()->isEnabled());
                break;
            }
            rig.general.service.enqueue("POST", "/api/version",
                                        localservice::ScriptedReply::json(reply, reply == 200 ? kVersionReply : "{}"));
            QTest::mouseClick(rig.pane->checkButton(), Qt::LeftButton);
            QTRY_VERIFY(!rig.versions->isCheckingForUpdates());
        }
        QCOMPARE(rig.pane->statusLabel()->text(), status);
        QCOMPARE(rig.pane->statusLabel()->isVisible(), !status.isEmpty());
        QCOMPARE(rig.pane->statusLabel()->toolTip(), why);
        QCOMPARE(rig.versions->statusText(), status);
        QCOMPARE(rig.pane->indicator()->isVisible(), indicator);
        // The indicator is a picture, so its accessible name has to carry the same words as the
        // line.
        if (indicator) QCOMPARE(rig.pane->indicator()->accessibleName(), status);
        QVERIFY(!rig.pane->statusLabel()->text().contains("Unknown"));
        // Every text the pane looked up, the update line's among them, is in all six tables.
        if (!status.isEmpty()) QVERIFY(rig.asked.contains(status));
        // A key that is absent from a table and one with an empty translation both give an empty
        // value and are reported alike. The count is exact, so adding or removing a language
        // folder means changing it here.
        const QString bundle = ResourceBundle::moduleBundle();
        const QStringList languages = QDir(bundle).entryList({QStringLiteral("*.lproj")}, QDir::Dirs);
        QCOMPARE(languages.size(), 6);
        QStringList missing;
        for (const QString& folder : languages) {
            const QHash<QString, QString> table =
                StringsFile::load(bundle + QLatin1Char('/') + folder + QStringLiteral("/Localizable.strings"));
            for (const QString& key : rig.asked)
                if (table.value(key).isEmpty()) missing << folder + QStringLiteral(": ") + key;
        }
        missing.removeDuplicates();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join("\n")));
    }

    void screens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("online");
        QTest::newRow("with the changelog") << "AboutView" << true;
        QTest::newRow("offline") << "AboutViewOffline" << false;
    }
    // The pane is built inside the settings window instead of in `rig.pane`. The window is
    // declared after the rig and so is destroyed before the services its pane uses.
    void screens() {
        QFETCH(QString, name);
        QFETCH(bool, online);
        AboutRig rig;
        if (online)
            rig.serve(200, record("{\"website\":\"https://w.example\",\"documentation\":\"https://w.example/docs\",\"github\":\"https://g.example\"}"));
        else
            rig.serve(503, "{}");
        AboutView* pane = nullptr;
        PaneInWindow window(rig.general.env, "About", [&] {
            pane = new AboutView(rig.dependencies());
            return pane;
        });
        QVERIFY(pane);
        QTRY_VERIFY(!rig.about->isLoading());
        QCoreApplication::processEvents();
        screen_shot::save(window.view.get(), "settings", name + "Window");
        QCOMPARE(selectedRowProblems(window.view.get(), *window.view), QStringList());
        // The first picture shows the window as it opens; after this call the second is taken and
        // the texts are checked, so content further down counts too.
        window.showWhole();
        screen_shot::save(window.view.get(), "settings", name + "WindowWhole");
        QStringList texts{"Check for Updates", "Website", "Documentation"};
        // These come from the fetched record and changelog, so they are demanded only when the
        // fetch succeeds.
        if (online) texts << "Resources" << "Changelog" << "Version 2.4.1" << "Faster start";
        QStringList problems = screen_shot::problems(window.view.get(), texts);
        problems << screen_shot::styleProblems(window.view.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included here, after the class.
WT_TEST(TestAboutView)
#include "TestAboutView.moc"
