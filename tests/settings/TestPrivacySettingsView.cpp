#include "app/LocalizationService.h"
#include "app/ResourceBundle.h"
#include "model/DesignTokens.h"
#include "settings/AccountPaneParts.h"
#include "notify/NotificationService.h"
#include "model/ToggleSwitch.h"
#include "notify/NotificationSwitches.h"
#include "platform/Defaults.h"
#include "settings/PrivacyModeConfirmationSheet.h"
#include "settings/PrivacySettingsView.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsRig.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsView.h"
#include "support/StandInPane.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// The stored key is spelled out here, so the tests read and write the same entry as the pane
// without asking the pane for it.
const QString kKey = QStringLiteral("PrivacyModeEnabled");

// The pane in a settings window of the real size, on temporary settings and its own notification service.
struct PrivacyRig {
    PrivacyRig() {
        // Toasts on as a whole; each test switches off what it needs off.
        rig.env.defaults->set(NotificationSwitches::kCustomNotifications, true);
        rig.panes = SettingsPaneSelector::paneNames();  // the sidebar shows the Privacy row
    }
    // Kept apart from the constructor so that a test can change the defaults first. For example,
    // offAtOnce stores true before calling this and finds the switch already on. Everything that
    // goes through pane() needs this call to have run.
    void build() {
        SettingsView::Dependencies d = rig.viewDependencies();
        d.buildPane = [this](const QString& name, const SettingsPaneContext&) -> QWidget* {
            // Only Privacy gets its real pane. It is given the rig's own service, the one the spy
            // listens to, so its toasts can be counted.
            if (name != "Privacy") return testing_support::standInPane(name);
            return new PrivacySettingsView(rig.env.defaults.get(), &notifications);
        };
        view = std::make_unique<SettingsView>(QStringLiteral("Privacy"), d);
        view->resize(800, 600);
        view->show();
        (void)testing_support::drainPostedEvents();
    }
    // Null when the current pane is of another type; the helpers below use the result unchecked,
    // which is why freshIsOff verifies it first.
    PrivacySettingsView* pane() const { return qobject_cast<PrivacySettingsView*>(view->currentPane()); }
    // A missing label gives an empty string, so the caller's comparison fails with a readable
    // message instead of a null access.
    QString line(const char* name) const {
        auto* l = pane()->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    }
    void clickSwitch() { QTest::mouseClick(pane()->toggle(), Qt::LeftButton); }
    // Each retention status's symbol: a tick or a cross, in its colour.
    bool statusShows(const char* name, const char* symbol, const QColor& colour) const {
        // The symbol is found by the label's object name plus a suffix: "recordingsStatus" leads
        // to "recordingsStatusSymbol". A missing symbol counts as not shown.
        auto* s = pane()->findChild<AccountPaneParts::Symbol*>(QString::fromLatin1(name) + QStringLiteral("Symbol"));
        return s && s->name() == QLatin1String(symbol) && s->color() == colour;
    }
    // Recordings and transcriptions change together, from a green tick to a red cross when privacy
    // is on. The word count keeps its blue tick in both states, because it is recorded either way.
    bool statusesShow(bool privacyOn) const {
        const char* kept = privacyOn ? "xmark.circle.fill" : "checkmark.circle.fill";
        const QColor keptColour = privacyOn ? AppColors::red() : AppColors::green();
        return statusShows("recordingsStatus", kept, keptColour) && statusShows("transcriptionsStatus", kept, keptColour)
               && statusShows("wordCountStatus", "checkmark.circle.fill", AppColors::blue());
    }
    // The toasts the service let through, once the queued calls have run.
    QStringList toasts() {
        (void)testing_support::drainPostedEvents();
        // The spy is never cleared, so this lists every toast since the rig was made, in order,
        // each as the signal's first two arguments joined by a colon. Comparing the whole list
        // therefore also catches a toast sent twice.
        QStringList shown;
        for (const QList<QVariant>& call : spy) shown << call.at(0).toString() + ": " + call.at(1).toString();
        return shown;
    }

    // Order matters here: the service needs the rig's defaults and the spy needs the service. The
    // view is last and so is destroyed first, while the defaults and the service its pane points
    // to still exist.
    SettingsRig rig;
    LogCapture logs;
    NotificationService notifications{rig.env.defaults.get()};
    QSignalSpy spy{&notifications, &NotificationService::notificationRequested};
    std::unique_ptr<SettingsView> view;
};
}  // namespace

class TestPrivacySettingsView : public QObject {
    Q_OBJECT
private slots:
    // Fresh: off, with the standard retention summary.
    void freshIsOff() {
        PrivacyRig r;
        r.build();
        QVERIFY(r.pane());
        QVERIFY(!r.pane()->privacyModeEnabled());
        QVERIFY(!r.pane()->toggle()->isChecked());
        QCOMPARE(r.line("privacyState"), QString("Inactive"));
        QCOMPARE(r.line("recordingsStatus"), QString("Temporarily cached"));
        QCOMPARE(r.line("transcriptionsStatus"), QString("Saved in history"));
        QCOMPARE(r.line("wordCountStatus"), QString("Always recorded"));
        QVERIFY(r.statusesShow(false));
        for (PrivacyFeatureRow* row : r.pane()->findChildren<PrivacyFeatureRow*>()) QVERIFY(!row->isEnabledLook());
        // Without this count, the loop above would pass on a pane that had no feature rows at all.
        QCOMPARE(r.pane()->findChildren<PrivacyFeatureRow*>().size(), 4);
    }

    // The switch only asks: the sheet decides, and only Confirm stores true and announces it.
    void theSheetDecides_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("enabled");
        // The answer picks the branch in the test, and a string that matches no branch falls
        // through to the confirm button. A new way of refusing thus needs its own branch as well
        // as a row here.
        QTest::newRow("Escape cancels") << "escape" << false;
        QTest::newRow("Cancel button") << "cancel" << false;
        QTest::newRow("the window manager's close cancels") << "close" << false;
        QTest::newRow("closing the settings window cancels") << "window" << false;
        QTest::newRow("Return confirms") << "return" << true;
        QTest::newRow("the confirm button") << "confirm" << true;
    }
    void theSheetDecides() {
        QFETCH(QString, answer);
        QFETCH(bool, enabled);
        PrivacyRig r;
        r.build();
        r.clickSwitch();
        // Fetched after the click, because it is the click that brings the sheet up. The check for
        // null comes before anything is read from it.
        PrivacyModeConfirmationSheet* sheet = r.pane()->confirmationSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->width(), 400);
        QVERIFY(sheet->isEnabling());
        QCOMPARE(sheet->confirmButton()->text(), QString("Enable Privacy Mode"));
        QVERIFY(!r.pane()->toggle()->isChecked());  // off while it asks
        // Asks whether the key exists, not for its value: a stored false would read as off too,
        // yet would mean the click had already written something.
        QVERIFY(!r.rig.env.defaults->contains(kKey));
        if (answer == "escape") QTest::keyClick(sheet, Qt::Key_Escape);
        else if (answer == "cancel") QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        else if (answer == "close") sheet->close();
        else if (answer == "window") r.view->close();
        else if (answer == "return") QTest::keyClick(sheet, Qt::Key_Return);
        else QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // Nothing is drained between the answer and these checks, so each answer has to take
        // effect within its own event. In the "window" case the rig still owns the closed window,
        // so its pane can be read.
        QVERIFY(!r.pane()->showConfirmationSheet());
        QCOMPARE(r.pane()->privacyModeEnabled(), enabled);
        QCOMPARE(r.pane()->toggle()->isChecked(), enabled);
        if (!enabled) {
            // Refusing leaves no trace: the key stays absent instead of becoming false, and no
            // toast goes out.
            QVERIFY(!r.rig.env.defaults->contains(kKey));
            QCOMPARE(r.toasts(), QStringList());
            QCOMPARE(r.line("privacyState"), QString("Inactive"));
            return;
        }
        // Compared as an optional, so a missing key fails here instead of passing for some default
        // value.
        QCOMPARE(r.rig.env.defaults->boolValue(kKey), std::optional<bool>(true));
        QCOMPARE(r.line("privacyState"), QString("Active"));
        QCOMPARE(r.line("recordingsStatus"), QString("Not saved"));
        QCOMPARE(r.line("transcriptionsStatus"), QString("Not stored"));
        QCOMPARE(r.line("wordCountStatus"), QString("Always recorded"));
        QVERIFY(r.statusesShow(true));
        for (PrivacyFeatureRow* row : r.pane()->findChildren<PrivacyFeatureRow*>()) QVERIFY(row->isEnabledLook());
        QVERIFY(r.logs.contains("📢 Privacy mode notification sent via NotificationService"));
        QCOMPARE(r.toasts(), QStringList{"Wispertail: Privacy Mode is now active. Your data will not be saved."});
    }

    // Off takes effect at once, without the sheet, and is announced.
    void offAtOnce() {
        PrivacyRig r;
        // Stored before the window is built, so the pane has to pick up the saved state by itself.
        r.rig.env.defaults->set(kKey, true);
        r.build();
        QVERIFY(r.pane()->toggle()->isChecked());
        QCOMPARE(r.line("privacyState"), QString("Active"));
        QVERIFY(r.statusesShow(true));
        r.clickSwitch();
        QVERIFY(!r.pane()->showConfirmationSheet());
        // Switching off stores an explicit false; the key is not removed. An absent key would not
        // equal this optional.
        QCOMPARE(r.rig.env.defaults->boolValue(kKey), std::optional<bool>(false));
        QVERIFY(!r.pane()->toggle()->isChecked());
        QVERIFY(r.statusesShow(false));
        QCOMPARE(r.toasts(),
                 QStringList{"Wispertail: Privacy Mode is now disabled. Transcriptions will be saved to history."});
    }

    // The notice goes out in the interface language, like the pane's own texts.
    void noticeInTheInterfaceLanguage() {
        QTemporaryDir dir;
        // The language choice lives in its own temporary directory, apart from the rig's defaults,
        // which hold the privacy key.
        Defaults choice(dir.path());
        choice.set(LocalizationService::kDefaultsKey, QStringLiteral("de"));
        LocalizationService german(choice, ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir());
        LocalizationService::setShared(&german);
        // The shared pointer refers to a local object, so it has to be cleared before that object
        // goes. Locals are destroyed in reverse: the rig with its pane first, then this guard,
        // then the service. The guard also runs when a failed comparison returns early.
        const auto back = qScopeGuard([] { LocalizationService::setShared(nullptr); });
        PrivacyRig r;
        // Starts switched on, since switching off needs no sheet and one click is enough to get
        // the notice.
        r.rig.env.defaults->set(kKey, true);
        r.build();
        QCOMPARE(r.line("privacyState"), QString("Aktiv"));
        r.clickSwitch();
        QCOMPARE(r.toasts(), QStringList{"Wispertail: Der Datenschutzmodus ist jetzt deaktiviert. Transkriptionen werden im "
                                     "Verlauf gespeichert."});
    }

    // With the system kind or all toasts switched off, the key changes all the same and nothing shows.
    void switchedOffToastsShowNothing_data() {
        QTest::addColumn<QString>("offKey");
        QTest::newRow("system notices off") << NotificationSwitches::kSystem;
        QTest::newRow("toasts off as a whole") << NotificationSwitches::kCustomNotifications;
    }
    void switchedOffToastsShowNothing() {
        QFETCH(QString, offKey);
        PrivacyRig r;
        // Comes after the rig's constructor, which turns toasts on as a whole; in the second data
        // row this line overrides that.
        r.rig.env.defaults->set(offKey, false);
        r.build();
        r.clickSwitch();
        QTest::keyClick(r.pane()->confirmationSheet(), Qt::Key_Return);
        // The key is checked after each click, so the empty toast list at the end cannot come from
        // a switch that did nothing.
        QCOMPARE(r.rig.env.defaults->boolValue(kKey), std::optional<bool>(true));
        r.clickSwitch();
        QCOMPARE(r.rig.env.defaults->boolValue(kKey), std::optional<bool>(false));
        QCOMPARE(r.toasts(), QStringList());
    }

    // The Privacy row of the sidebar's second group opens the Privacy pane.
    void theSidebarRowOpensIt() {
        // Uses the plain rig because PrivacyRig opens straight on Privacy. This window starts on
        // Account, so only a working click can bring the pane up.
        SettingsRig rig;
        NotificationService notifications(rig.env.defaults.get());
        SettingsView::Dependencies d = rig.viewDependencies();
        // The selector's entry builds it on the process-wide services; here on the test's own.
        d.buildPane = [&](const QString& name, const SettingsPaneContext&) -> QWidget* {
            return name == "Privacy" ? new PrivacySettingsView(rig.env.defaults.get(), &notifications)
                                     : testing_support::standInPane(name);
        };
        d.panes = [] { return SettingsPaneSelector::paneNames(); };
        SettingsView view(QStringLiteral("Account"), d);
        view.resize(800, 600);
        view.show();
        const QList<SettingsView::SidebarSection> sections = view.sidebarSections();
        // Also guards the index below: the comparison returns from the test when there is no
        // second section.
        QCOMPARE(sections.size(), 2);
        bool listed = false;
        for (const auto& item : sections[1].items) listed = listed || item.name == "Privacy";
        QVERIFY(listed);
        view.sidebar()->scrollToRow(QStringLiteral("Privacy"));  // as the user scrolls a long list
        // Read after scrolling, because the click aims at the centre of the row's rectangle and
        // needs its present position.
        const QList<SettingsSidebar::Row> rows = view.sidebar()->rows();
        for (const auto& row : rows)
            if (row.name == "Privacy")
                QTest::mouseClick(view.sidebar(), Qt::LeftButton, {}, row.rect.center());
        // Checks both the selection and the pane, as a marked row alone would not prove that the
        // pane was swapped.
        QCOMPARE(view.selectedSidebarItem(), QString("Privacy"));
        QVERIFY(qobject_cast<PrivacySettingsView*>(view.currentPane()));
    }

    // The pane off, on, and the sheet over the window.
    void screens_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void screens() {
        QFETCH(bool, on);
        PrivacyRig r;
        // The "off" row stores an explicit false, whereas freshIsOff covers the key being absent.
        r.rig.env.defaults->set(kKey, on);
        r.build();
        const QString shot = on ? "PrivacyOn" : "PrivacyOff";
        screen_shot::save(r.view.get(), "settings", shot);
        QStringList problems = screen_shot::styleProblems(r.view.get());
        // The state word and two of the retention texts depend on the switch; the other texts have
        // to be there in both states.
        problems << screen_shot::problems(
            r.view.get(), {"Privacy Mode", "Enable Privacy Mode", on ? "Active" : "Inactive",
                           "When Privacy Mode is enabled:", "No audio recordings are saved locally or on servers",
                           "No transcription history is stored", "Processing happens in memory only",
                           "Only word count is recorded for billing purposes", "Data Retention",
                           "Current Privacy Settings", "Recordings", "Transcriptions", "Word Count",
                           on ? "Not saved" : "Temporarily cached", on ? "Not stored" : "Saved in history",
                           "Always recorded"});
        // Joined into one string, so a failure prints every problem and not just a count.
        QCOMPARE(problems.join("; "), QString());
    }

    void sheetScreen() {
        PrivacyRig r;
        r.build();
        r.clickSwitch();
        PrivacyModeConfirmationSheet* sheet = r.pane()->confirmationSheet();
        QVERIFY(testing_support::drainPostedEvents());
        screen_shot::save(sheet, "settings", "PrivacySheet");
        QStringList problems = screen_shot::styleProblems(sheet);
        problems << screen_shot::problems(
            sheet, {"Enable Privacy Mode?", "Privacy Mode ensures maximum data protection:", "No audio recordings saved",
                    "No transcription history stored", "Transcriptions not searchable",
                    "Only word count tracked for billing", "Cancel", "Enable Privacy Mode"});
        // The sheet is dismissed before the verdict, so a failed comparison does not return with
        // it still open.
        sheet->reject();
        QCOMPARE(problems.join("; "), QString());
    }
};

WT_TEST(TestPrivacySettingsView)
#include "TestPrivacySettingsView.moc"
