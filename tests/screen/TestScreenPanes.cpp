/*
 * Drives the Screen Intelligence settings pane, its permission and info sheets and the cursor test
 * window through fakes for input, permissions and workspace, then checks widget states, stored
 * keys, injected moves and pictures. PaneRig builds a pane over a test environment and records
 * what its callbacks report, while the cursor window tests build their own service with a fake
 * input synthesizer. Time moves when a test advances the environment's clock, and permission
 * answers arrive from worker threads, so a check has to be followed by settle() before its result
 * is read. The helpers in the unnamed namespace gather what a widget tree shows and compare it
 * with the bundle's string tables.
 */
#include "app/LocalizationService.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "catalogs/LanguageMapper.h"
#include "model/ToggleSwitch.h"
#include "notify/PermissionRow.h"
#include "notify/PermissionService.h"
#include "platform/linux/SoundFileDuration.h"
#include "recording/SystemSoundManager.h"
#include "screen/CursorTestWindow.h"
#include "screen/ScreenIntelligenceSettings.h"
#include "screen/HighlightWindow.h"
#include "screen/ScreenIntelligenceService.h"
#include "screen/ScreenIntelligenceSettingsView.h"
#include "screen/ScreenIntelligenceSheets.h"
#include "support/EventDrain.h"
#include "support/FakeDesktopWatch.h"
#include "support/FakeInputSynthesizer.h"
#include "support/FakePermissions.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QRegularExpression>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace {
// Member order matters here: languages and service take references or pointers to env and
// permissions, so those two are declared first and destroyed last. A pane keeps callbacks that
// capture this, so it must be destroyed before its rig; the tests get that by declaring the rig
// first.
struct PaneRig {
    PaneRig() {
        // Capture starts out refused, so a test that wants it granted has to say so before the
        // check that should see it.
        permissions.setScreenCapture(false);
    }
    std::unique_ptr<ScreenIntelligenceSettingsView> pane(bool debug) {
        ScreenIntelligenceSettingsView::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.permissions = &service;
        // Captured by value, because the view keeps this callback after pane() has returned and
        // its parameter is gone.
        d.showDebugOptions = [debug] { return debug; };
        d.playSound = [this](const QString& name) { played << name; };
        d.openCursorTestWindow = [this] { ++testWindows; };
        // Reads the stored value at the moment of the call and falls back to false. A callback
        // that came before the write would therefore leave false in sharingSeen for a switch just
        // turned on.
        d.sharingChanged = [this] { sharingSeen << env.defaults->boolOr(ScreenIntelligenceSettingsView::kHideFromRecordingKey, false); };
        auto view = std::make_unique<ScreenIntelligenceSettingsView>(d);
        // The width is fixed and the height is what the layout asks for at that moment, so
        // pictures and fit checks don't depend on a window manager's choice of size.
        view->resize(640, view->sizeHint().height());
        return view;
    }
    // Waits for the permission workers, then delivers the events they posted to this thread. One
    // pass may not be enough, since handling a result can start another job; ten rounds cover such
    // chains and still end if something keeps starting work. Don't call it while a permission call
    // is held, as the wait is for that very worker.
    void settle() {
        for (int round = 0; round < 10; ++round) {
            service.workers().waitForDone();
            testing_support::drainPostedEvents();
        }
    }
    TestEnvironment env;
    FakePermissions permissions;
    LanguageMapper languages{*env.defaults};
    // The remaining dependencies are stubs: no managed windows, a callback that does nothing, and
    // a URL opener that reports success without opening anything, so a test run leaves the desktop
    // alone.
    PermissionService service{PermissionService::Dependencies{
        &permissions, &languages, env.defaults.get(), &env.clock, [] { return QList<PermissionService::ManagedWindow>{}; },
        [](Type, const QString&, const QString&) {}, [](const QUrl&) { return true; }}};
    QStringList played;
    int testWindows = 0;
    QList<bool> sharingSeen;
};

// Uses isVisibleTo(w) rather than isVisible(), so a label counts when it would appear once w is
// shown, even if w itself isn't on screen. Labels hidden inside w are left out.
QStringList visibleLabels(QWidget* w) {
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w) && !l->text().isEmpty()) texts << l->text();
    return texts;
}

// What a window shows and tells: its title, labels, buttons, group titles, empty fields'
// hints, every entry of its menus, tooltips and screen-reader names.
QStringList shownTexts(QWidget* root) {
    QStringList out{root->windowTitle()};
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A widget hidden within root is skipped, because a user can't see its text in this state;
        // each form of a sheet is therefore judged by its own scene.
        if (!w->isVisibleTo(root)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) out << g->title();
        // Only the hint of an empty field is taken. Once a field holds text the hint is covered,
        // and the text is a value rather than wording of the interface.
        if (auto* f = qobject_cast<QLineEdit*>(w); f && f->text().isEmpty()) out << f->placeholderText();
        // The entries of a closed menu are not widgets, so the search for children wouldn't meet
        // them; they are read from the combo box itself.
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        out << w->toolTip() << w->accessibleName();
    }
    QStringList texts;
    for (const QString& t : out)
        if (!t.trimmed().isEmpty()) texts << t.trimmed();
    // With duplicates gone, the size of the result counts different texts, which is what the
    // test's minimum relies on.
    texts.removeDuplicates();
    return texts;
}

// Empty when every text shown is the German one of a key looked up (its %1 filled in),
// a name, or has no words; else the English or raw ones.
QStringList notGerman(const QStringList& shown, const QSet<QString>& keys) {
    const QString bundle = ResourceBundle::moduleBundle();
    const QHash<QString, QString> de = StringsFile::load(bundle + QStringLiteral("/de.lproj/Localizable.strings"));
    // The sounds are the catalogue's names; coordinates' letters and readouts read the same.
    static const QRegularExpression same(QStringLiteral(
        "^([^\\p{L}]*|[XYWHx]|X: -?\\d+, Y: -?\\d+|[\\d.]+x|Wispertail|Sonar|Cyan|Orange|Debug|Fokus|Purr|Bottle|"
        "Basso|Blow|Frog|Funk|Glass|Hero|Morse|Ping|Pop|Sosumi|Submarine|Tink)$"));
    // Patterns are built only from keys that were really looked up. A German text typed straight
    // into the code thus fails, unless it happens to match the translation of such a key.
    QList<QRegularExpression> german;
    for (const QString& key : keys) {
        const QString g = de.value(key);
        // A key without a translation gives no pattern here, as an empty one would match nothing
        // useful; missingKeys() reports it by name.
        if (g.isEmpty()) continue;
        QString pattern = QRegularExpression::escape(g);
        // escape() has already put a backslash before the percent sign, so the expression takes
        // that backslash along. For a translation "Zu %1, %2" the escaped text holds \%1 and \%2,
        // and both become .+, which lets any filled-in value of at least one character match.
        // Replacing before escaping would turn the .+ itself into literal characters.
        pattern.replace(QRegularExpression(QStringLiteral("\\\\?%\\d")), QStringLiteral(".+"));
        // The anchors demand the whole text. Without them a mixed text that merely contains a
        // German word would pass.
        german << QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
    }
    QStringList wrong;
    for (const QString& text : shown) {
        if (same.match(text).hasMatch()) continue;
        bool found = false;
        for (const QRegularExpression& g : german) found = found || g.match(text).hasMatch();
        if (!found) wrong << text;
    }
    return wrong;
}

// Keys asked for that some table of the bundle lacks.
QStringList missingKeys(const QSet<QString>& keys) {
    const QString bundle = ResourceBundle::moduleBundle();
    QStringList missing;
    // Goes through every language folder, not just the German one, so a key added to a single
    // table is caught. An absent key and an empty value are treated alike, since value() returns
    // an empty string for both. Each entry reads like "de.lproj: key".
    for (const QString& folder : QDir(bundle).entryList({QStringLiteral("*.lproj")}, QDir::Dirs)) {
        const QHash<QString, QString> table = StringsFile::load(bundle + QLatin1Char('/') + folder + QStringLiteral("/Localizable.strings"));
        for (const QString& key : keys)
            if (table.value(key).isEmpty()) missing << folder + QStringLiteral(": ") + key;
    }
    return missing;
}
}  // namespace

// The settings pane, its two sheets and the cursor test window.
class TestScreenPanes : public QObject {
    Q_OBJECT

private slots:
    // Each picture is written once per palette: the helper renders the dark one itself.
    void freshPaneShowsTheReadersDefaults_data() {
        QTest::addColumn<bool>("debug");
        QTest::newRow("plain") << false;
        QTest::newRow("debug") << true;
    }
    void freshPaneShowsTheReadersDefaults() {
        QFETCH(bool, debug);
        PaneRig rig;
        auto pane = rig.pane(debug);
        // Nothing has been stored in the rig's settings, so the values checked from here on are
        // the pane's fallbacks.
        QVERIFY(!pane->masterSwitch()->isChecked());
        QCOMPARE(pane->successSound()->currentText(), QStringLiteral("Purr"));
        QCOMPARE(pane->errorSound()->currentText(), QStringLiteral("Bottle"));
        QCOMPARE(pane->movement()->currentText(), QStringLiteral("Instant"));
        QCOMPARE(pane->color()->currentText(), QStringLiteral("Cyan"));
        QCOMPARE(pane->style()->currentText(), QStringLiteral("Bounding Box"));
        QCOMPARE(pane->opacityCaption()->text(), QStringLiteral("90%"));
        QCOMPARE(pane->sizeCaption()->text(), QStringLiteral("1.0x"));
        QVERIFY(pane->autoHide()->isChecked() && pane->restore()->isChecked() && pane->autoMove()->isChecked());
        // A style added to or removed from the picker has to be matched here.
        QCOMPARE(pane->style()->count(), 12);
        // Without debug options these accessors return null, so the section is not built or not
        // handed out, rather than merely disabled.
        QCOMPARE(bool(pane->debugSection()), debug);
        QCOMPARE(bool(pane->cursorTestButton()), debug);
        if (debug) {
            QVERIFY(!pane->gridToggle()->isChecked());
            QCOMPARE(pane->gridRows()->value(), 20);
        }
        pane->show();
        // The preview's age follows this clock, so a fixed step puts its animation at the same
        // point in every picture.
        rig.env.clock.advance(300);
        screen_shot::save(pane.get(), QStringLiteral("screen"), debug ? QStringLiteral("pane-debug") : QStringLiteral("pane"));
        // problems() returns one line per trouble it finds with the given texts, so an empty list
        // is a pass and the joined lines become the failure message.
        QVERIFY2(screen_shot::problems(pane.get(), {"Screen Intelligence", "Sound Effects", "Cursor Control",
                                                    "Preview"}).isEmpty(), qPrintable(screen_shot::problems(pane.get(), {"Screen Intelligence", "Sound Effects", "Cursor Control",
                                                    "Preview"}).join(u'\n')));
        QVERIFY(rig.env.defaults->storedKeys().isEmpty());  // opening writes nothing
    }

    // A screen reader tells every switch of the pane by its own name, the master switch by
    // the pane's, in the interface language.
    void everySwitchHasItsOwnName_data() {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("master");
        QTest::newRow("English") << false << "en" << "Screen Intelligence";
        QTest::newRow("English, debug") << true << "en" << "Screen Intelligence";
        QTest::newRow("German") << false << "de" << "Bildschirmintelligenz";
        QTest::newRow("Chinese") << false << "zh-Hans" << "屏幕智能";
    }
    void everySwitchHasItsOwnName() {
        QFETCH(bool, debug);
        QFETCH(QString, language);
        QFETCH(QString, master);
        PaneRig rig;
        // The language is stored before the localization service is constructed over the same
        // settings, so the service has it from the start.
        rig.env.defaults->set(LocalizationService::kDefaultsKey, language);
        LocalizationService interface(*rig.env.defaults, ResourceBundle::moduleBundle(),
                                      ResourceBundle::mainResourceDir());
        // The shared pointer refers to a local object and has to be cleared before that object
        // dies. It is cleared right after the pane is built, ahead of the first check, because a
        // failing QCOMPARE returns from the function at once. The names therefore have to be set
        // while the pane is constructed.
        LocalizationService::setShared(&interface);
        auto pane = rig.pane(debug);
        LocalizationService::setShared(nullptr);
        QCOMPARE(pane->masterSwitch()->accessibleName(), master);
        QStringList names;
        for (ToggleSwitch* s : pane->findChildren<ToggleSwitch*>()) {
            // A switch without a name can't be named in the failure message, so its tooltip is
            // printed to identify it.
            QVERIFY2(!s->accessibleName().isEmpty(), qPrintable(s->toolTip()));
            names << s->accessibleName();
        }
        // Keeps the loop from passing on an empty or nearly empty search, for instance if the
        // switches became another class.
        QVERIFY(names.size() >= 4);
        const int all = int(names.size());
        // Two equal names shrink the list: five switches with one name shared leave four entries,
        // and the comparison with the earlier count fails.
        names.removeDuplicates();
        QCOMPARE(names.size(), all);
    }

    // Under the German interface the pane, its sheets and the test window show only German,
    // from keys each table of the bundle has.
    void everyTextIsGerman_data() {
        // The scene names also steer the test: it branches on their beginnings and endings, so
        // "pane with debug options" turns debug on through its last word, and a name that fits no
        // branch ends up as the cursor test window. Rename them together with those conditions.
        QTest::addColumn<QString>("scene");
        for (const char* s : {"pane", "pane with debug options", "permission sheet", "permission refused", "info sheet",
                              "test window"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    void everyTextIsGerman() {
        QFETCH(QString, scene);
        PaneRig rig;
        rig.env.defaults->set(LocalizationService::kDefaultsKey, QStringLiteral("de"));
        LocalizationService interface(*rig.env.defaults, ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir());
        QSet<QString> keys;
        // The observer is in place before any widget is built, because texts are looked up during
        // construction and a key missed here would make its German text look wrong.
        interface.setLookupObserver([&keys](const QString& key) { keys.insert(key); });
        LocalizationService::setShared(&interface);
        std::unique_ptr<QWidget> shown;
        std::unique_ptr<ScreenIntelligenceService> service;
        FakeInputSynthesizer input;
        QString picture = QStringLiteral("German-") + scene;
        picture.replace(u' ', u'-');
        if (scene.startsWith("pane")) {
            rig.env.defaults->set("overlay_grid_on_screenshot", true);  // with the grid rows' captions
            auto pane = rig.pane(scene.endsWith("options"));
            shown = std::move(pane);
        } else if (scene.startsWith("permission")) {
            auto sheet = std::make_unique<ScreenRecordingPermissionModal>(rig.service, rig.env.clock, [] {});
            if (scene.endsWith("refused")) {
                // The rig refuses capture, so a request followed by settle() brings the sheet to
                // its denied form. That form has other texts than the first one and needs its own
                // scene.
                sheet->requestPermission();
                rig.settle();
                QVERIFY(sheet->isDeniedForm());
            }
            shown = std::move(sheet);
        } else if (scene == "info sheet") {
            shown = std::make_unique<ScreenIntelligenceInfoModal>();
        } else {
            ScreenIntelligenceService::Dependencies sd;
            // Moves go to the fake, so the scene doesn't shift the real pointer of the machine
            // that runs it.
            sd.input = &input;
            sd.devicePixelRatio = [] { return 1.0; };
            sd.pointer = [] { return QPointF(); };
            service = std::make_unique<ScreenIntelligenceService>(sd);
            auto window = std::make_unique<CursorTestWindow>(
                CursorTestWindow::Dependencies{service.get(), nullptr, nullptr, [] { return QPointF(); }});
            window->moveToCoordinates();  // a status line too
            shown = std::move(window);
        }
        shown->show();
        rig.env.clock.advance(300);
        screen_shot::save(shown.get(), QStringLiteral("screen"), picture);
        // Cleared after the picture is taken and before the checks below, which may return early.
        // From here on the texts are read from the widgets, which already hold them.
        LocalizationService::setShared(nullptr);

        QStringList texts = shownTexts(shown.get());
        texts.removeAll(rig.service.reason(Type::screenRecording));  // the permission service's own words
        // A window that shows next to nothing would pass the comparison below without proving
        // anything.
        QVERIFY(texts.size() > 3);
        const QStringList wrong = notGerman(texts, keys);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        const QStringList missing = missingKeys(keys);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
        // The German texts of labels and buttons fit where they stand.
        QStringList written;
        for (QWidget* w : shown->findChildren<QWidget*>()) {
            // Widgets directly inside a combo box are its own inner parts, not texts that the
            // layout of the window has to fit.
            if (!w->isVisibleTo(shown.get()) || qobject_cast<QComboBox*>(w->parentWidget())) continue;
            // Texts of one or two characters, such as a coordinate's "X", are left out of the fit
            // check; "90%" has three and is included.
            if (auto* l = qobject_cast<QLabel*>(w); l && l->text().size() > 2) written << l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text().size() > 2) written << b->text();
        }
        written.removeDuplicates();
        const QStringList cut = screen_shot::problems(shown.get(), written);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    void masterSwitchAsksForCapture_data() {
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("checkedFirst");  // the service knows the answer before the click
        QTest::addColumn<bool>("on");
        QTest::newRow("capture works: on at once") << true << true << true;
        QTest::newRow("capture refused: the sheet") << false << true << false;
        // Capture would work here, yet the sheet opens: the switch goes by the status the service
        // already knows and doesn't wait for a new answer during the click.
        QTest::newRow("never checked: the sheet") << true << false << false;
    }
    void masterSwitchAsksForCapture() {
        QFETCH(bool, capture);
        QFETCH(bool, checkedFirst);
        QFETCH(bool, on);
        PaneRig rig;
        rig.permissions.setScreenCapture(capture);
        if (checkedFirst) {
            // The answer comes from a worker thread, so the click below would still meet an
            // unknown status without settle().
            rig.service.checkStatus(Type::screenRecording);
            rig.settle();
        }
        auto pane = rig.pane(false);
        pane->show();
        QTest::mouseClick(pane->masterSwitch(), Qt::LeftButton);
        QCOMPARE(pane->masterSwitch()->isChecked(), on);
        // When the sheet opens, nothing may be stored at all. Comparing with nullopt tells a key
        // never written from one written as false, which boolValue() would otherwise only show as
        // "off".
        QCOMPARE(rig.env.defaults->boolValue("allow_screenshot_for_screen_intelligence"),
                 on ? std::optional(true) : std::nullopt);
        QCOMPARE(bool(pane->permissionModal()), !on);
        if (on) {
            // Off stores false, whatever the permission.
            QTest::mouseClick(pane->masterSwitch(), Qt::LeftButton);
            QCOMPARE(rig.env.defaults->boolValue("allow_screenshot_for_screen_intelligence"), std::optional(false));
        }
    }

    void aGrantWhileTheSheetIsOpenTurnsTheSwitchOn() {
        PaneRig rig;
        rig.service.checkStatus(Type::screenRecording);
        rig.settle();
        auto pane = rig.pane(false);
        pane->show();
        QTest::mouseClick(pane->masterSwitch(), Qt::LeftButton);
        // A QPointer turns null when the sheet is deleted, so the test can go on asking about it
        // after it has closed itself.
        QPointer<ScreenRecordingPermissionModal> sheet = pane->permissionModal();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->progressText(), QStringLiteral("Waiting for permission..."));
        // The first step passes while capture is still refused and the second after the grant. No
        // button is pressed in between, so the sheet has to notice the change by itself as time
        // goes on.
        rig.env.clock.advance(500);
        rig.settle();
        rig.permissions.setScreenCapture(true);  // the user fixed the session
        rig.env.clock.advance(500);
        rig.settle();
        // Closing may need more turns of the event loop, so the condition is retried. Testing for
        // null first keeps isVisible() from being called on a deleted sheet.
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QVERIFY(pane->masterSwitch()->isChecked());
        QCOMPARE(rig.env.defaults->boolValue("allow_screenshot_for_screen_intelligence"), std::optional(true));
    }

    void permissionSheetForms() {
        PaneRig rig;
        // Declared before the sheet, whose callback writes to it by reference.
        bool granted = false;
        ScreenRecordingPermissionModal sheet(rig.service, rig.env.clock, [&] { granted = true; });
        sheet.show();
        QVERIFY(!sheet.isDeniedForm());
        QVERIFY(visibleLabels(&sheet).contains("Click 'Allow' to grant permission"));
        QCOMPARE(sheet.actionButton()->text(), QStringLiteral("Allow"));
        screen_shot::save(&sheet, QStringLiteral("screen"), QStringLiteral("permission-sheet-allow"));
        // Allow checks again; a refusal shows why, and the sheet stays.
        rig.permissions.holdNextCall();
        sheet.requestPermission();
        // Waits until the worker is really inside the held call. Only then is the requesting state
        // stable enough to check and to photograph.
        QVERIFY(rig.permissions.waitUntilHeld());
        QCOMPARE(sheet.progressText(), QStringLiteral("Requesting permission..."));
        QVERIFY(!sheet.actionButton()->isEnabled());
        screen_shot::save(&sheet, QStringLiteral("screen"), QStringLiteral("permission-sheet-requesting"));
        // Has to come before settle(), which waits for the workers and would not return while one
        // of them is held.
        rig.permissions.release();
        rig.settle();
        QVERIFY(sheet.isVisible());
        QVERIFY(sheet.isDeniedForm());
        QVERIFY(visibleLabels(&sheet).contains(rig.service.reason(Type::screenRecording)));
        QVERIFY(!rig.service.reason(Type::screenRecording).isEmpty());
        QCOMPARE(sheet.actionButton()->text(), QStringLiteral("Check Again"));
        QCOMPARE(sheet.progressText(), QStringLiteral("Waiting for permission..."));
        screen_shot::save(&sheet, QStringLiteral("screen"), QStringLiteral("permission-sheet-denied"));
        QVERIFY(!granted);
        QTest::mouseClick(sheet.notNowButton(), Qt::LeftButton);
        QVERIFY(!sheet.isVisible());
        // Closing with Not Now is not a grant, so the callback must still not have run.
        QVERIFY(!granted);
    }

    void infoSheet() {
        PaneRig rig;
        auto pane = rig.pane(false);
        pane->show();
        QTest::mouseClick(pane->infoButton(), Qt::LeftButton);
        QPointer<ScreenIntelligenceInfoModal> sheet = pane->infoModal();
        QVERIFY(sheet && sheet->isVisible());
        screen_shot::save(sheet, QStringLiteral("screen"), QStringLiteral("info-sheet"));
        QStringList texts;
        for (const auto& f : ScreenIntelligenceInfoModal::features()) texts << QString::fromUtf8(f.text);
        texts << "Screen Intelligence" << "AI-powered screen understanding";
        QVERIFY2(screen_shot::problems(sheet, texts).isEmpty(), qPrintable(screen_shot::problems(sheet, texts).join(u'\n')));
        QTest::mouseClick(sheet->gotItButton(), Qt::LeftButton);
        // The sheet is expected to be deleted on closing, not just hidden; deletion can wait for
        // the event loop, hence the retry.
        QTRY_VERIFY(!sheet);
        QVERIFY(rig.env.defaults->storedKeys().isEmpty());
    }

    void controlsWriteTheirKeys() {
        PaneRig rig;
        // Stored before the pane is built, so this checks reading. In binary floating point 0.29 *
        // 100 is slightly less than 29, so cutting off the fraction gives the 28% expected below
        // where rounding would give 29%.
        rig.env.defaults->set("cursor_highlight_opacity", 0.29);
        rig.env.defaults->set("cursor_highlight_style", "Sparkle");
        auto pane = rig.pane(true);
        QCOMPARE(pane->opacityCaption()->text(), QStringLiteral("28%"));  // truncated
        // The stored name "Sparkle" is drawn as circuit, while a style never stored gives the
        // bounding box, as the fresh pane shows.
        QCOMPARE(pane->preview()->figure().style, HighlightStyle::circuit);
        pane->successSound()->setCurrentIndex(pane->successSound()->findText("Glass"));
        QCOMPARE(rig.env.defaults->stringValue("screen_intelligence_success_sound"), std::optional<QString>("Glass"));
        // The exact list also proves that building the pane, which selects entries in the pickers
        // as well, played nothing.
        QCOMPARE(rig.played, QStringList{"Glass"});
        // The preview starts afresh for a new colour, not for another movement.
        rig.env.clock.advance(700);
        pane->movement()->setCurrentIndex(1);
        QCOMPARE(rig.env.defaults->stringValue("cursor_movement_type"), std::optional<QString>("smooth"));
        // The clock was advanced by 700 milliseconds and age() is in seconds, so a preview
        // restarted by the movement change would be back at 0 here.
        QVERIFY(pane->preview()->age() >= 0.7);
        pane->color()->setCurrentIndex(pane->color()->findData("purple"));
        // An exact comparison with 0.0 works because the test's clock stands still between calls
        // to advance().
        QCOMPARE(pane->preview()->age(), 0.0);
        QCOMPARE(pane->preview()->figure().color, QColor(128, 0, 128));
        pane->autoHide()->click();
        // Turning auto-hide off disables the restore switch but leaves its check mark and writes
        // no key for it, so the user's choice is there again when auto-hide comes back on.
        QVERIFY(!pane->restore()->isEnabled());
        QVERIFY(pane->restore()->isChecked());
        QCOMPARE(rig.env.defaults->boolValue("auto_hide_highlights_on_app_switch"), std::optional(false));
        QVERIFY(!rig.env.defaults->containsStored("restore_highlights_on_app_switch"));
        pane->hideFromRecording()->click();
        QCOMPARE(rig.sharingSeen, QList<bool>{true});  // written before observers hear of it
        pane->gridToggle()->click();
        QVERIFY(pane->gridControls()->isVisibleTo(pane.get()));
        pane->gridRows()->stepDown();
        // One step down takes the default of 20 rows to 15, so the field moves in steps of five.
        QCOMPARE(rig.env.defaults->intValue("grid_rows"), std::optional<qint64>(15));
        pane->textToHighlight()->clear();
        // Typing a letter and deleting it is an edit by the user. clear() is a change by code, for
        // which QLineEdit emits textChanged but not textEdited.
        QTest::keyClicks(pane->textToHighlight(), "a");
        QTest::keyClick(pane->textToHighlight(), Qt::Key_Backspace);
        QCOMPARE(rig.env.defaults->stringValue("text_to_highlight"), std::optional<QString>(""));
        pane->cursorTestButton()->click();
        QCOMPARE(rig.testWindows, 1);
    }

    // Every sound the pickers offer is one of the program's own.
    void everyPickerSoundShips() {
        for (const QString& name : ScreenIntelligenceSettings::kSuccessSounds + ScreenIntelligenceSettings::kErrorSounds) {
            // The name is appended directly, so ownSoundsFolder() has to end with a separator.
            const QString path = SystemSoundManager::ownSoundsFolder() + name + QStringLiteral(".wav");
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            const std::optional<double> seconds = SoundFileDuration::measure(path);
            // A file that can't be measured gives no value and fails before the pointer is read.
            // The limits are exclusive: longer than 0.05 and shorter than 1.0 seconds.
            QVERIFY2(seconds && *seconds > 0.05 && *seconds < 1.0, qPrintable(name));
        }
    }

    // ---- the cursor test window

    void testWindowMoves_data() {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<QPoint>>("moves");
        // The status and the move treat fractions differently. The status cuts them off, giving
        // 250 and -20, while the injected move rounds to the nearest pixel with halves away from
        // zero, giving 251 and -21.
        QTest::newRow("fractions, toward zero") << "250.9" << "-20.5" << "Moved to 250, -20"
                                                << QList<QPoint>{{251, -21}};
        QTest::newRow("exponent and hexadecimal") << "1e2" << "0x10" << "Moved to 100, 16" << QList<QPoint>{{100, 16}};
        // Each of these spoils only x while y stays a valid 5, so one bad field is enough to stop
        // the move. Surrounding spaces, a decimal comma and the non-finite words are refused, and
        // the empty list says that no input was sent.
        for (const char* bad : {"abc", "", " 5", "5 ", "1,5", "inf", "nan"})
            QTest::newRow(qPrintable(QStringLiteral("x \"%1\"").arg(bad))) << bad << "5" << "Invalid coordinates"
                                                                            << QList<QPoint>{};
    }
    void testWindowMoves() {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(QString, status);
        QFETCH(QList<QPoint>, moves);
        TestEnvironment env;
        FakeInputSynthesizer input;
        ScreenIntelligenceService::Dependencies sd;
        sd.input = &input;
        // With a pixel ratio of 1 the injected coordinates can be compared directly with those
        // typed in.
        sd.devicePixelRatio = [] { return 1.0; };
        sd.pointer = [] { return QPointF(); };
        ScreenIntelligenceService service(sd);
        CursorTestWindow window(CursorTestWindow::Dependencies{&service, nullptr, nullptr, [] { return QPointF(); }});
        window.xField()->setText(x);
        window.yField()->setText(y);
        // Switched off so that the case is about the move alone, without a highlight drawn around
        // the pointer.
        window.highlightToggle()->setChecked(false);
        window.moveToCoordinates();
        QCOMPARE(window.statusMessage(), status);
        QCOMPARE(input.moves(), moves);
    }

    void testWindowLookAndBoxes() {
        // No dependency below takes env, yet the window's readout follows its clock, so it has to
        // exist before the service and the window do.
        TestEnvironment env;
        FakeInputSynthesizer input;
        FakeWorkspace workspace;
        ScreenIntelligenceService::Dependencies sd;
        sd.input = &input;
        sd.workspace = &workspace;
        sd.devicePixelRatio = [] { return 1.0; };
        sd.pointer = [] { return QPointF(300, 1017); };
        ScreenIntelligenceService service(sd);
        CursorTestWindow window(CursorTestWindow::Dependencies{&service, nullptr, nullptr, [] { return QPointF(300, 1017); }});
        window.show();
        QCOMPARE(window.size(), QSize(CursorTestWindow::kWidth, CursorTestWindow::kHeight));
        QCOMPARE(window.xField()->text(), QStringLiteral("500"));
        QVERIFY(window.highlightToggle()->isChecked());
        QCOMPARE(window.boxes().size(), 1);
        // The readout isn't filled at opening; it waits for the first tick, which comes when the
        // clock has moved by kReadoutMs.
        QCOMPARE(window.mouseReadout(), QStringLiteral("Waiting..."));
        env.clock.advance(CursorTestWindow::kReadoutMs);
        QCOMPARE(window.mouseReadout(), QStringLiteral("X: 300, Y: 1017"));
        screen_shot::save(&window, QStringLiteral("screen"), QStringLiteral("cursor-test-window"));
        QVERIFY2(screen_shot::problems(&window, {"Cursor Movement Test", "Center Screen", "Move to Coordinates",
                                                 "Show Bounding Boxes", "Clear", "+ Add Box"}).isEmpty(), qPrintable(screen_shot::problems(&window, {"Cursor Movement Test", "Center Screen", "Move to Coordinates",
                                                 "Show Bounding Boxes", "Clear", "+ Add Box"}).join(u'\n')));

        CursorTestWindow::Box bad;
        bad.x = "10";
        bad.y = "10";
        bad.w = "abc";
        bad.h = "50";
        // A default box is valid and the other has a width that isn't a number, so one of the two
        // is drawn. The status counts the boxes drawn, not the rows, and its wording stays "boxes"
        // even for one.
        window.setBoxes({CursorTestWindow::Box{}, bad});
        window.showBoundingBoxes();
        QCOMPARE(window.statusMessage(), QStringLiteral("Showing 1 boxes"));
        QCOMPARE(service.highlights().size(), 1);
        QCOMPARE(service.highlights().first()->style(), HighlightStyle::boundingBox);
        // The first row's colour for all.
        CursorTestWindow::Box purple, red;
        purple.color = "purple";
        red.color = "red";
        red.x = "400";
        window.setBoxes({purple, red});
        // Showing again replaces the earlier highlight. If it added to it, the count below would
        // be three.
        window.showBoundingBoxes();
        QCOMPARE(window.statusMessage(), QStringLiteral("Showing 2 boxes"));
        QCOMPARE(service.highlights().size(), 2);
        for (HighlightWindow* w : service.highlights()) QCOMPARE(w->color(), QColor(128, 0, 128));
        // No valid box: nothing changes.
        window.deleteBox(1);
        // The higher index went first; deleting row 0 before row 1 would have moved the remaining
        // row to index 0 and left the second call pointing past the end.
        window.deleteBox(0);
        window.showBoundingBoxes();
        // With no rows left, the call keeps both the old status and the two highlights on screen;
        // taking them away is the work of clear().
        QCOMPARE(window.statusMessage(), QStringLiteral("Showing 2 boxes"));
        QCOMPARE(service.highlights().size(), 2);
        window.clear();
        QCOMPARE(service.highlights().size(), 0);
    }

    // A row's trash button removes its own row from inside its click: the button
    // must outlive that click (Qt reads it after the signal) and the row go after.
    void testWindowTrashRemovesItsRow() {
        TestEnvironment env;
        FakeInputSynthesizer input;
        ScreenIntelligenceService::Dependencies sd;
        sd.input = &input;
        sd.devicePixelRatio = [] { return 1.0; };
        sd.pointer = [] { return QPointF(0, 0); };
        ScreenIntelligenceService service(sd);
        CursorTestWindow window(CursorTestWindow::Dependencies{&service, nullptr, nullptr, [] { return QPointF(); }});
        window.show();
        CursorTestWindow::Box first, second;
        first.x = "11";
        second.x = "22";
        window.setBoxes({first, second});
        // Searches the window anew on each call, since rows come and go. The buttons are found by
        // their English tooltip, which works because no localization service is shared in this
        // test.
        const auto trashButtons = [&window] {
            QList<QToolButton*> out;
            for (QToolButton* b : window.findChildren<QToolButton*>())
                if (b->toolTip() == QStringLiteral("Delete")) out << b;
            return out;
        };
        // The window's own X field has the same hint as those in the rows, so it is excluded by
        // its pointer.
        const auto xFields = [&window] {
            QStringList out;
            for (QLineEdit* f : window.findChildren<QLineEdit*>())
                if (f->placeholderText() == QStringLiteral("X") && f != window.xField()) out << f->text();
            return out;
        };
        QCOMPARE(trashButtons().size(), 2);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QToolButton> pressed = trashButtons().first();
        QPointer<QWidget> row = pressed->parentWidget();
        QTest::mouseClick(pressed, Qt::LeftButton);
        // Right after the click the row is hidden and its box is gone from the list, but both
        // widgets still exist; the two QPointers make that visible.
        QVERIFY(pressed);
        QVERIFY(!row->isVisible());
        QCOMPARE(window.boxes().size(), 1);
        QCOMPARE(window.boxes().first().x, QStringLiteral("22"));
        // Deletions asked for with deleteLater() wait for an event loop that this test isn't
        // running, so they are delivered here by type. Counting the buttons any earlier would
        // still find the hidden row's one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!pressed);
        QVERIFY(!row);
        QCOMPARE(trashButtons().size(), 1);
        QCOMPARE(xFields(), QStringList{"22"});
        // The row that stays works: its trash empties the list, clicked through the
        // window as a real click comes (its delivery goes on after the release).
        QApplication::processEvents();  // the rows laid out again
        QToolButton* last = trashButtons().first();
        // Sent to the native window rather than the button, so the point has to be mapped from the
        // button's coordinates to the window's.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, last->mapTo(&window, last->rect().center()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.boxes().isEmpty());
        QVERIFY(trashButtons().isEmpty());
    }

    void testWindowReadsTheLookAndMovement_data() {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<bool>("smooth");
        QTest::addColumn<QColor>("color");
        // The style travels as an int, so the enum doesn't have to be registered as a metatype to
        // serve as a test column.
        QTest::addColumn<int>("style");
        QTest::newRow("never set") << QVariantMap{} << false << QColor(Qt::cyan) << int(HighlightStyle::boundingBox);
        QTest::newRow("smooth, green, ripple")
            << QVariantMap{{"cursor_movement_type", "smooth"}, {"cursor_highlight_color", "green"},
                           {"cursor_highlight_style", "Ripple"}}
            << true << QColor(Qt::green) << int(HighlightStyle::ripple);
        // Case counts in all three settings, and the fallbacks differ. "Smooth" gives an instant
        // move and "Green" gives cyan, just as if unset, but the unknown style "ripple" gives
        // circuit and not the bounding box of a style never set.
        QTest::newRow("names are exact here")
            << QVariantMap{{"cursor_movement_type", "Smooth"}, {"cursor_highlight_color", "Green"},
                           {"cursor_highlight_style", "ripple"}}
            << false << QColor(Qt::cyan) << int(HighlightStyle::circuit);
    }
    void testWindowReadsTheLookAndMovement() {
        QFETCH(QVariantMap, settings);
        QFETCH(bool, smooth);
        QFETCH(QColor, color);
        QFETCH(int, style);
        TestEnvironment env;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) env.defaults->set(it.key(), it.value());
        FakeInputSynthesizer input;
        ScreenIntelligenceService::Dependencies sd;
        sd.input = &input;
        sd.devicePixelRatio = [] { return 1.0; };
        sd.pointer = [] { return QPointF(0, 0); };
        ScreenIntelligenceService service(sd);
        CursorTestWindow window(CursorTestWindow::Dependencies{&service, nullptr, nullptr, [] { return QPointF(); }});
        window.show();
        window.moveToCenter();
        QCOMPARE(window.statusMessage(), QStringLiteral("Moved to center"));
        // Asked before the clock moves, while a smooth move is still under way; an instant one has
        // already ended.
        QCOMPARE(service.isMovingSmoothly(), smooth);
        // Long enough for the smooth move to arrive. It sends a series of positions, so only the
        // last one is compared with the centre.
        env.clock.advance(600);
        // Converted to QRectF first, because QRect::center() works in whole pixels from the last
        // pixel inside: a screen 1920 wide at 0 would give 959 instead of 960.
        const QPointF centre = QRectF(window.screen()->geometry()).center();
        QCOMPARE(QPointF(input.moves().last()), QPointF(std::lround(centre.x()), std::lround(centre.y())));
        // The highlight toggle is on by default, so moving to the centre also creates a highlight
        // at the pointer, which carries the colour and style read from the settings.
        QVERIFY(service.cursorHighlight());
        QCOMPARE(service.cursorHighlight()->color(), color);
        QCOMPARE(int(service.cursorHighlight()->style()), style);
    }
};

// The class has Q_OBJECT inside a .cpp, so the code moc generates for it has to be included after
// its definition, or its meta-object would be undefined at link time.
WT_TEST(TestScreenPanes)
#include "TestScreenPanes.moc"
