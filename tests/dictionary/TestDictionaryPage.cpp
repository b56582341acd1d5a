// The Dictionary page and its sheets: the rule list paged and searched, the
// sync line, the row switch, the editor, import with conflicts, export. The core
// services run on a temporary settings store with a manual clock; file choices
// come from a stand-in chooser.
#include "app/LocalizationService.h"
#include "app/ResourceBundle.h"
#include "dictionary/CSVExportModal.h"
#include "dictionary/CSVImportModal.h"
#include "dictionary/ConflictResolutionModal.h"
#include "dictionary/DictionaryCsv.h"
#include "dictionary/DictionaryFileChooser.h"
#include "dictionary/DictionaryImport.h"
#include "dictionary/DictionaryManager.h"
#include "dictionary/DictionaryPageLogic.h"
#include "dictionary/DictionarySettingsView.h"
#include "dictionary/WordReplacementEditModal.h"
#include "dictionary/WordReplacementViewModal.h"
#include "dictionary/WordReplacementZebraRow.h"
#include "dictionary/DictionaryWidgets.h"
#include "model/ToggleSwitch.h"
#include "notify/ModalStateManager.h"
#include "onboarding/OnboardingVideoService.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/ServiceEndpoints.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Answers in the same call, with no dialog and no event loop, so a caller such as selectFile() or
// performExport() has the path by the time it returns. Tests rely on this when they check the
// chosen file or the proposed name on the very next line.
class ChooserStandIn : public DictionaryFileChooser {
public:
    // Handed to both the open and the save request, so a test sets it just before the action that
    // asks. Left empty, it plays the user who cancels.
    QString answer;
    // The titles of open and save requests go into one list in the order asked, while a proposed
    // name is recorded for a save request alone.
    QStringList titles, proposed;
    void chooseFileToOpen(QWidget*, const QString& title, Done done) override {
        titles << title;
        done(answer);
    }
    void chooseFileToSave(QWidget*, const QString& title, const QString& name, Done done) override {
        titles << title;
        proposed << name;
        done(answer);
    }
};

struct Rig {
    Rig() {
        // Nothing leaves the machine: the help videos' fetch fails at once.
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:9"));
        // A fixed time makes names and dates predictable: exportWritesFile() expects
        // 2024-03-01_14-05-09 in the proposed file name. Time moves on from here when a test calls
        // advance() with milliseconds.
        env.clock.setWallClock(QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9)));
        manager = std::make_unique<DictionaryManager>(env.defaults.get(), &env.clock);
        videos = std::make_unique<OnboardingVideoService>(env.defaults.get());
        DictionaryFileChooser::setShared(&chooser);
    }
    // The body of a destructor runs before the members are destroyed, so the shared pointer is
    // cleared while the chooser is still alive and does not outlast it.
    ~Rig() { DictionaryFileChooser::setShared(nullptr); }
    // Adds n rules numbered from the given start, padded to two digits: addRules(2, 5) makes
    // "term05|alt05" to "Word05" and "term06|alt06" to "Word06". A second call needs a start
    // beyond the first batch to get fresh terms. Every rule has its own replacement, because
    // records that share one can be merged into a single rule.
    void addRules(int n, int from = 0) {
        for (int i = from; i < from + n; ++i)
            manager->addReplacement(QStringLiteral("term%1|alt%1").arg(i, 2, 10, QLatin1Char('0')),
                                    QStringLiteral("Word%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    // Builds the page at the first call and returns the same one afterwards. What a test stores
    // before that call is there when the page is built; what it changes later has to reach an open
    // page. The page is really shown, though not on the screen, because isVisible() is false for
    // the children of a window that was not shown.
    DictionarySettingsView& page() {
        if (!view) {
            view = std::make_unique<DictionarySettingsView>(*manager, modals, *videos, &env.clock);
            // Reads the member each time the page asks, so a test may set the types before or
            // after the page is built, as long as it does so before opening an editor.
            view->setTypesSource([this] { return types; });
            view->setAttribute(Qt::WA_DontShowOnScreen);
            view->resize(540, 560);
            view->show();
            testing_support::drainPostedEvents();
        }
        return *view;
    }
    // Returns the full path, or an empty string if the file could not be opened or was written
    // short. The file is closed as the function returns, so the bytes are on disk before a reader
    // on another thread opens it.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = env.dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
        return path;
    }
    TestEnvironment env;
    LogCapture logs;
    ChooserStandIn chooser;
    ModalStateManager modals;
    std::unique_ptr<DictionaryManager> manager;
    std::unique_ptr<OnboardingVideoService> videos;
    // Has no value unless a test gives it one, which is how the page meets a source that offers no
    // list of types.
    std::optional<QStringList> types;
    std::unique_ptr<DictionarySettingsView> view;
};

// Counts the widgets made inside one widget.
class ChildCounter : public QObject {
public:
    // Watches from construction on, so widgets that were already there do not count. Qt drops the
    // filter when the counter is destroyed, and the tests declare it after the rig so that it goes
    // first.
    explicit ChildCounter(QWidget* watched) { watched->installEventFilter(this); }
    int made = 0;

protected:
    // Counts direct children, since the event goes to the parent that gains the child, and leaves
    // out layouts and other objects that are not widgets. Removals are not subtracted: a row that
    // is thrown away and made again adds one, which is what the redraw tests measure. Returning
    // false lets the watched widget handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType()) ++made;
        return false;
    }
};

// Lists labels first and buttons after them, each group in the order of the widget tree. A widget
// counts as visible when its whole chain of parents is shown as well. Labels without text are kept
// as empty strings, so rowWidgets() strips them before it compares, while buttons without text are
// left out here.
QStringList visibleTexts(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisible()) out << l->text();
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty()) out << b->text();
    return out;
}

// Lays the widget out, checks it and then saves its picture. Posted events are delivered and the
// layout is activated first, since text set a moment ago would otherwise be measured in its old
// place. A failed check returns from this helper and leaves no picture, while the calling test
// runs on with the failure recorded.
void shoot(QWidget* w, const QString& name, const QStringList& texts) {
    testing_support::drainPostedEvents();
    w->layout()->activate();
    const QStringList found = screen_shot::problems(w, texts);
    // The comparison below prints the problems but not which picture they belong to, so the name
    // is logged beside them.
    if (!found.isEmpty()) qWarning() << name << found;
    QCOMPARE(found, QStringList());
    QVERIFY2(screen_shot::styleProblems(w).isEmpty(), qPrintable(screen_shot::styleProblems(w).join("; ")));
    screen_shot::save(w, "dictionary", name);
}
// The editor with its type menu open: the menu is a popup of its own, so it is
// drawn onto the sheet's picture under its button.
void shootWithTypeMenu(WordReplacementEditModal* editor, const QString& name, const QStringList& texts) {
    testing_support::drainPostedEvents();
    editor->layout()->activate();
    const QStringList found = screen_shot::problems(editor, texts);
    if (!found.isEmpty()) qWarning() << name << found;
    QCOMPARE(found, QStringList());
    // The picture is taken before the menu is drawn because grab() covers the editor and its
    // children, and a popup is a window of its own.
    QImage picture = editor->grab().toImage();
    QMenu* menu = editor->typeMenu();
    // The menu has not been popped up, so nothing has given it its style or size yet. Both are
    // settled by hand, or grab() would draw it with whatever size it happened to have.
    menu->ensurePolished();
    menu->adjustSize();
    QPainter p(&picture);
    // The point is the button's lower left corner in the editor's coordinates: for a button 30
    // high, the menu starts 30 below the button's top, where it would drop down.
    p.drawImage(editor->typeMenuButton()->mapTo(editor, QPoint(0, editor->typeMenuButton()->height())),
                menu->grab().toImage());
    // Painting has to be finished before the image is handed on to be saved.
    p.end();
    QVERIFY(screen_shot::saveImage(picture, "dictionary", name));
}
}  // namespace

// Qt Test runs the private slots in their order here and calls a slot once per row of the function
// with the same name and "_data". Tests that need services build their own Rig, so no rule, clock
// time or open sheet passes from one to the next.
class TestDictionaryPage : public QObject {
    Q_OBJECT
private slots:
    // The rows sit on either side of the page limit of ten: 10 rules fit one page, 11 need two.
    // The label column is not compared where no rows are expected, so it is left blank there.
    void pageStates_data() {
        QTest::addColumn<int>("rules");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("nextEnabled");
        QTest::addColumn<bool>("searchShown");
        QTest::newRow("empty") << 0 << "" << 0 << "" << false << false;
        QTest::newRow("one rule") << 1 << "" << 1 << "Page 1 of 1" << false << true;
        QTest::newRow("10 rules, one page") << 10 << "" << 10 << "Page 1 of 1" << false << true;
        QTest::newRow("11 rules, two pages") << 11 << "" << 10 << "Page 1 of 2" << true << true;
        // Each rule's terms are joined by a bar, as in "term00|alt00", so a search for the bar
        // alone matches all 12 and gives two pages. This shows that the search looks at the stored
        // text and not at the split terms.
        QTest::newRow("search by joined terms") << 12 << "|" << 10 << "Page 1 of 2" << true << true;
        QTest::newRow("search ignores case") << 12 << "WORD03" << 1 << "Page 1 of 1" << false << true;
        QTest::newRow("no match") << 12 << "zzz" << 0 << "" << false << true;
    }
    // The search is set after the page is built, so the rows checked here come from a refresh of
    // an open page.
    void pageStates() {
        QFETCH(int, rules);
        QFETCH(QString, search);
        QFETCH(int, rows);
        QFETCH(QString, label);
        QFETCH(bool, nextEnabled);
        QFETCH(bool, searchShown);
        Rig rig;
        rig.addRules(rules);
        DictionarySettingsView& page = rig.page();
        page.setSearchText(search);
        QCOMPARE(page.rows().size(), rows);
        QCOMPARE(page.searchField()->isVisible(), searchShown);
        QCOMPARE(page.pageLabel()->isVisible(), rows > 0);
        if (rows > 0) {
            QCOMPARE(page.pageLabel()->text(), label);
            QCOMPARE(page.nextButton()->isEnabled(), nextEnabled);
            QVERIFY(!page.previousButton()->isEnabled());
        }
        const QStringList texts = visibleTexts(&page);
        // Both messages belong to a page without rows, and the search text decides between them.
        // With 12 rules and "zzz" it is "No rules found"; with no rules and no search it is "No
        // replacement rules yet".
        QCOMPARE(texts.contains("No rules found"), rows == 0 && !search.isEmpty());
        QCOMPARE(texts.contains("No replacement rules yet"), rows == 0 && search.isEmpty());
        // These two depend on the number of stored rules and not on the matches: a search that
        // finds nothing among 12 rules still offers Export and does not show the import button of
        // the empty page.
        QCOMPARE(texts.contains("Import CSV"), rules == 0);
        QCOMPARE(texts.contains("Export"), rules > 0);
        // The placeholder counts every rule, not the matches.
        if (searchShown)
            QCOMPARE(page.searchField()->placeholderText(),
                     rules == 1 ? QStringLiteral("Search 1 rule") : QStringLiteral("Search %1 rules").arg(rules));
    }

    // Twenty-one rules make pages of 10, 10 and 1. Deleting the last one leaves 20, so the third
    // page no longer exists and the page index has to be pulled back.
    void pagingFollowsSearchAndDeletes() {
        Rig rig;
        rig.addRules(21);
        DictionarySettingsView& page = rig.page();
        page.nextPage();
        page.nextPage();
        QCOMPARE(page.pageLabel()->text(), QString("Page 3 of 3"));
        QCOMPARE(page.rows().size(), 1);
        // Deleting the single rule of page 3 shows page 2 with ten rows.
        page.rows().first()->deleteButton()->click();
        testing_support::drainPostedEvents();
        QCOMPARE(page.pageLabel()->text(), QString("Page 2 of 2"));
        QCOMPARE(page.rows().size(), 10);
        // Typing returns to the first page; so does clearing.
        page.searchField()->setText("term");
        // currentPage() counts from 0 while the label counts from 1. The word "term" matches all
        // 20 remaining rules, so a second page still exists and nextPage() below has somewhere to
        // go.
        QCOMPARE(page.currentPage(), 0);
        page.nextPage();
        QCOMPARE(page.currentPage(), 1);
        page.findChild<QAbstractButton*>("clearSearch")->click();
        QCOMPARE(page.currentPage(), 0);
        QCOMPARE(page.searchText(), QString());
    }

    // The status travels as an int and syncLine() casts it back. The two failed rows differ in the
    // message alone: with "Network error" the line quotes it, and without a message the line
    // itself ends in "Retry".
    void syncLine_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("secondsAgo");  // -1: no date
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("retry");
        QTest::newRow("never") << int(SyncStatus::never) << -1 << "" << "Not synced yet" << false;
        QTest::newRow("in progress") << int(SyncStatus::inProgress) << -1 << "" << "Syncing..." << false;
        QTest::newRow("success, no date") << int(SyncStatus::success) << -1 << "" << "Synced successfully" << false;
        QTest::newRow("failed, no message") << int(SyncStatus::failed) << -1 << "" << "Sync failed - Retry" << true;
        QTest::newRow("failed") << int(SyncStatus::failed) << -1 << "Network error" << "Sync failed: Network error" << true;
    }
    void syncLine() {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QFETCH(bool, retry);
        Rig rig;
        // The status is stored before the page exists, so this checks what the page shows when it
        // opens, not how it follows a change.
        rig.manager->updateSyncStatus(SyncStatus(status), message);
        if (SyncStatus(status) == SyncStatus::success) rig.env.defaults->remove(DictionaryManager::kLastSyncDateKey);
        DictionarySettingsView& page = rig.page();
        if (SyncStatus(status) != SyncStatus::success) QCOMPARE(page.syncStatusText(), text);
        QCOMPARE(page.retryButton()->isVisible(), retry);
    }

    // The pairs of rows stand on both sides of each limit: 59 and 60 seconds, 3599 and 3600, 86399
    // and 86400. Whole units are counted and the rest is dropped, so 90 s is 1 minute, 3599 s is
    // 59 minutes and 86399 s is 23 hours.
    void relativeTimes_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("future") << -5 << "Just now";
        QTest::newRow("59 s") << 59 << "Just now";
        QTest::newRow("60 s") << 60 << "1 minute ago";
        QTest::newRow("90 s") << 90 << "1 minute ago";
        QTest::newRow("120 s") << 120 << "2 minutes ago";
        QTest::newRow("3599 s") << 3599 << "59 minutes ago";
        QTest::newRow("3600 s") << 3600 << "1 hour ago";
        QTest::newRow("7200 s") << 7200 << "2 hours ago";
        QTest::newRow("86399 s") << 86399 << "23 hours ago";
        // Empty: a day or more reads the short date and time.
        QTest::newRow("86400 s") << 86400 << "";
        QTest::newRow("two days") << 2 * 86400 << "";
    }
    void relativeTimes() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        const QDateTime now(QDate(2024, 3, 1), QTime(12, 0));
        // A negative number of seconds puts the sync after now: -5 gives a time five seconds
        // ahead, which must read "Just now" and not a negative count.
        const QDateTime then = now.addSecs(-seconds);
        // The expected text is worked out while the test runs, because the short format depends on
        // the locale of the machine.
        if (text.isEmpty()) text = QLocale().toString(then.toLocalTime(), QLocale::ShortFormat);
        QCOMPARE(DictionaryPageLogic::formatLastSyncDate(then, now), text);
    }

    // The success is stamped with the rig's clock, and 90,000 ms is a minute and a half, rounded
    // down to 1. The page is built after the clock has moved, so no refresh of an open page is
    // involved.
    void successNinetySecondsAgo() {
        Rig rig;
        rig.manager->updateSyncStatus(SyncStatus::success);
        rig.env.clock.advance(90'000);
        QCOMPARE(rig.page().syncStatusText(), QString("Last synced: 1 minute ago"));
    }

    // At most three chips are shown and the rest is counted: four terms give three chips and 1
    // more. "a||b| " splits into "a", nothing, "b" and a space. The piece with nothing in it is
    // dropped, while the space stays as a piece and is trimmed to an empty chip, so three chips
    // remain and the count is 0.
    void rowChipsAndTypes_data() {
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<int>("more");
        QTest::newRow("one") << "a" << QStringList{"a"} << 0;
        QTest::newRow("three") << "a|b|c" << QStringList{"a", "b", "c"} << 0;
        QTest::newRow("four") << "a|b|c|d" << QStringList{"a", "b", "c"} << 1;
        QTest::newRow("empty pieces") << "a||b| " << QStringList{"a", "b", ""} << 0;
    }
    void rowChipsAndTypes() {
        QFETCH(QString, terms);
        QFETCH(QStringList, chips);
        QFETCH(int, more);
        WordReplacement r = WordReplacement::make(terms, "x", SpacingOption::keepSpaces, std::nullopt, QDateTime());
        const auto c = DictionaryPageLogic::rowChips(r);
        QCOMPARE(c.terms, chips);
        QCOMPARE(c.more, more);
        // Underscores become spaces and each word gets one capital with the rest in lower case,
        // whatever the stored case. That is why "ICD_codes" reads "Icd Codes".
        QCOMPARE(DictionaryPageLogic::typeDisplayName("proper_noun"), QString("Proper Noun"));
        QCOMPARE(DictionaryPageLogic::typeDisplayName("PROPER_NOUN"), QString("Proper Noun"));
        QCOMPARE(DictionaryPageLogic::typeDisplayName("ICD_codes"), QString("Icd Codes"));
    }

    // An imported disabled rule on the shown page shows its switch off; a flip turns it on.
    void switchShowsStoredFlag() {
        Rig rig;
        rig.addRules(2);
        DictionarySettingsView& page = rig.page();
        // The page is already open here, so both the new rule and its change have to reach rows
        // that exist.
        const auto added = rig.manager->addReplacement("imported", "Imported");
        // This is a copy. Clearing its flag changes nothing in the dictionary until
        // updateReplacement() is given the rule, which it finds by id.
        WordReplacement rule = rig.manager->replacements().last();
        rule.isEnabled = false;
        rig.manager->updateReplacement(rule);
        WordReplacementZebraRow* row = page.rows().last();
        QCOMPARE(row->replacement().id, added.ruleId);
        QVERIFY(!row->isSwitchOn());
        row->toggle()->click();
        testing_support::drainPostedEvents();
        QVERIFY(rig.manager->replacements().last().isEnabled);
        // The row is asked for again and not reused, because a change to the rules may replace the
        // row widgets and leave the earlier pointer dangling.
        QVERIFY(page.rows().last()->isSwitchOn());
    }

    // A rule's switch is named for its rule in the interface language, so a screen reader
    // tells the rows apart; the terms and the replacement stand as the user wrote them.
    void rowSwitchesAreNamedForTheirRule_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("name");
        QTest::newRow("one term") << "en" << "teh" << "the" << "Replace teh with the";
        // The name leaves out both the empty piece and the blank one, unlike the chips, where the
        // blank piece stays as an empty chip.
        QTest::newRow("empty pieces left out") << "en" << "a||b| " << "c" << "Replace a, b with c";
        // The user's own text may look like a place marker. Filling "Replace %1 with %2" one value
        // at a time would first give "Replace 50%2, x with %2" and then put the replacement in
        // both places, as "Replace 50%1y, x with %1y". The values have to go in together.
        QTest::newRow("a place marker in the terms") << "en" << "50%2|x" << "%1y" << "Replace 50%2, x with %1y";
        // German puts the verb after both values, so the name cannot be built by joining
        // translated words in a fixed order and needs a whole sentence per language.
        QTest::newRow("German") << "de" << "teh|hte" << "the" << "teh, hte durch the ersetzen";
        QTest::newRow("French") << "fr" << "teh" << "the" << "Remplacer teh par the";
        QTest::newRow("Chinese") << "zh-Hans" << "teh" << "the" << "将 teh 替换为 the";
    }
    void rowSwitchesAreNamedForTheirRule() {
        QFETCH(QString, language);
        QFETCH(QString, terms);
        QFETCH(QString, replacement);
        QFETCH(QString, name);
        Rig rig;
        // The language is stored before the service is built on these settings, and the page is
        // first built further down, once the service is shared. Its rows are therefore named in
        // the chosen language from the start.
        rig.env.defaults->set(LocalizationService::kDefaultsKey, language);
        LocalizationService interface(*rig.env.defaults, ResourceBundle::moduleBundle(),
                                      ResourceBundle::mainResourceDir());
        // A failed check returns from the test at once, so the shared pointer is cleared by a
        // destructor. Declared after the service, this object is destroyed before it, and the
        // pointer does not outlive what it points to.
        struct Shared {
            explicit Shared(LocalizationService* s) { LocalizationService::setShared(s); }
            ~Shared() { LocalizationService::setShared(nullptr); }
        } shared(&interface);
        rig.addRules(2);
        const auto added = rig.manager->addReplacement(terms, replacement);
        QStringList names;
        QString named;
        for (WordReplacementZebraRow* row : rig.page().rows()) {
            names << row->toggle()->accessibleName();
            if (row->replacement().id == added.ruleId) named = names.last();
        }
        QCOMPARE(named, name);
        // Three rows with three names, and still three after duplicates are removed: no two
        // switches are named alike.
        QCOMPARE(names.size(), 3);
        names.removeDuplicates();
        QCOMPARE(names.size(), 3);
    }

    // The search text outlives the last rule, which decides the message: "No rules found" and not
    // the text of an empty dictionary. The field itself is hidden, because there is nothing left
    // to search.
    void deletingTheLastRuleWhileSearching() {
        Rig rig;
        rig.addRules(1);
        DictionarySettingsView& page = rig.page();
        page.setSearchText("term");
        page.rows().first()->deleteButton()->click();
        testing_support::drainPostedEvents();
        QStringList texts = visibleTexts(&page);
        QVERIFY(texts.contains("No rules found"));
        QVERIFY(!page.searchField()->isVisible());
        QVERIFY(!page.pageLabel()->isVisible());
        // The search comes back with the field once there is a rule again.
        rig.addRules(1, 5);
        // The new rule is "term05|alt05", which the kept search "term" matches, so one row appears
        // without any typing.
        QVERIFY(page.searchField()->isVisible());
        QCOMPARE(page.searchField()->text(), QString("term"));
        QCOMPARE(page.rows().size(), 1);
    }

    // What a row shows of its rule: at most three terms, the count of the rest, the type.
    void rowWidgets_data() {
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("type");  // empty: none
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("more");
        QTest::addColumn<QString>("typeChip");
        // Five terms give three chips and "+2" for the other two. The type is shown in its display
        // form, so "PROPER_NOUN" becomes "Proper Noun".
        QTest::newRow("five terms, a type") << "a|b|c|d|e" << "PROPER_NOUN" << QStringList{"a", "b", "c"} << "+2" << "Proper Noun";
        QTest::newRow("three terms, no type") << "a|b|c" << "" << QStringList{"a", "b", "c"} << "" << "";
        QTest::newRow("one term, a type") << "teh" << "name" << QStringList{"teh"} << "" << "Name";
    }
    void rowWidgets() {
        QFETCH(QString, terms);
        QFETCH(QString, type);
        QFETCH(QStringList, chips);
        QFETCH(QString, more);
        QFETCH(QString, typeChip);
        Rig rig;
        // The table cannot hold a missing value as such, so an empty type there is turned into no
        // type at all here.
        rig.manager->addReplacement(terms, "Out", SpacingOption::keepSpaces,
                                    type.isEmpty() ? std::nullopt : std::optional<QString>(type));
        WordReplacementZebraRow* row = rig.page().rows().first();
        QStringList texts = visibleTexts(row);
        texts.removeAll(QString());  // the symbols
        // The order matters in the comparison: chips, then the count, then the replacement, then
        // the type. visibleTexts() returns labels in the order of the widget tree, so making the
        // row's parts in another order would fail this test.
        QStringList expected = chips;
        if (!more.isEmpty()) expected << more;
        expected << "Out";
        if (!typeChip.isEmpty()) expected << typeChip;
        QCOMPARE(texts, expected);
        // Without a type the chip must not exist, which is stricter than being hidden.
        QCOMPARE(row->findChild<QLabel*>("typeChip") != nullptr, !typeChip.isEmpty());
    }

    // The first row has no fill of its own and the second has a tint, counted from 0. For the
    // hovered row the blue channel alone is compared, which leaves the strength of the tint open.
    void zebraAndHover() {
        Rig rig;
        rig.addRules(3);
        const auto rows = rig.page().rows();
        QCOMPARE(rows.at(0)->backgroundColorForRow().alpha(), 0);
        QVERIFY(rows.at(1)->backgroundColorForRow().alpha() > 0);
        rows.at(0)->setHovered(true);
        QCOMPARE(rows.at(0)->backgroundColorForRow().blue(), DictionaryWidgets::blue().blue());
    }

    // Held down, a dialog button shrinks to 95 % about its centre; disabled, it looks the same.
    void modalButtonStyles_data() {
        QTest::addColumn<bool>("primary");
        QTest::newRow("primary") << true;
        QTest::newRow("secondary") << false;
    }
    // The button is drawn into a holder that is magenta, a colour the button does not use, so any
    // other pixel belongs to the button. The holder is never shown: grab() draws hidden widgets
    // too. The button is its child and is deleted with it.
    void modalButtonStyles() {
        QFETCH(bool, primary);
        QWidget holder;
        holder.setAutoFillBackground(true);
        QPalette pal = holder.palette();
        pal.setColor(QPalette::Window, Qt::magenta);
        holder.setPalette(pal);
        QPushButton* b = primary ? DictionaryWidgets::primaryButton("Add Rule", &holder)
                                 : DictionaryWidgets::secondaryButton("Cancel", &holder);
        b->setMinimumWidth(200);  // wide enough to measure the shrink
        b->resize(200, b->sizeHint().height());
        holder.resize(b->size());
        // The columns covered by the button along its middle row.
        auto covered = [&](int* first) {
            const QImage img = holder.grab().toImage();
            int n = 0;
            *first = -1;
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, img.height() / 2) != QColor(Qt::magenta)) {
                    if (*first < 0) *first = x;
                    ++n;
                }
            return n;
        };
        int left = 0;
        QCOMPARE(covered(&left), 200);
        const QImage released = holder.grab().toImage();
        b->setDown(true);
        const int pressed = covered(&left);
        // 95 % of 200 is 190, and the 10 lost pixels are shared by both sides, so the left edge
        // moves to 5. One pixel of tolerance covers smoothed edges.
        QVERIFY2(qAbs(pressed - 190) <= 1, qPrintable(QString::number(pressed)));
        QVERIFY(qAbs(left - 5) <= 1);
        b->setDown(false);
        // The whole picture is compared, not just the width, so a button that came back at its
        // full size but in another colour would fail.
        QCOMPARE(holder.grab().toImage(), released);
        b->setEnabled(false);
        QCOMPARE(holder.grab().toImage(), released);
    }

    // No rule is passed in, so this is the editor for a new one. The callback collects what would
    // be saved, and an empty list proves that nothing got through.
    void editorTrimsAndValidates() {
        Rig rig;
        QStringList got;
        WordReplacementEditModal editor(std::nullopt, [&](const QString& t, const QString& r, SpacingOption,
                                                          const std::optional<QString>& type) {
            got << t << r << type.value_or("none");
        }, nullptr, &rig.env.clock, [] { return std::optional<QStringList>(); });
        QVERIFY(!editor.saveButton()->isEnabled());
        editor.searchTermsField()->setText("   ");
        editor.replacementField()->setText("   ");
        // The button looks at the raw text, so blanks are enough to enable it. Trimming and the
        // test for emptiness come when the rule is saved, which is why saveRule() can still fail
        // with a message.
        QVERIFY(editor.saveButton()->isEnabled());
        editor.saveRule();
        QCOMPARE(editor.errorMessage(), QString("Search terms cannot be empty"));
        QVERIFY(editor.isShowingError());
        // The message lasts 3000 ms on the manual clock: at 2999 it is still there, and one more
        // millisecond takes it away.
        rig.env.clock.advance(2999);
        QVERIFY(editor.isShowingError());
        rig.env.clock.advance(1);
        QVERIFY(!editor.isShowingError());
        editor.searchTermsField()->setText("x");
        editor.saveRule();
        // The replacement field still holds its three blanks. Terms are checked first, so this
        // message can appear only once they are valid.
        QCOMPARE(editor.errorMessage(), QString("Replacement text cannot be empty"));
        QVERIFY(got.isEmpty());
        editor.searchTermsField()->setText(" Helo | heloo ");
        editor.replacementField()->setText(" Hello ");
        editor.saveRule();
        // Trimming works on the ends of the whole text. The blanks around the bar inside "Helo |
        // heloo" are passed on as typed, and a missing type arrives as no value.
        QCOMPARE(got, (QStringList{"Helo | heloo", "Hello", "none"}));
        // Only spaces and tabs go: a line break at either end stays.
        QCOMPARE(DictionaryPageLogic::trimSpacesAndTabs("\t a b\n \t"), QString("a b\n"));
    }

    // Two bars in a row leave no chip, while a blank between bars leaves an empty one: "a||b"
    // gives two chips and "a| |b" three. The count appears from the fourth term on, so five terms
    // read "+2 more".
    void editorPreview_data() {
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("count");
        QTest::newRow("five") << "a|b|c|d|e" << QStringList{"a", "b", "c"} << "+2 more";
        QTest::newRow("double bar") << "a||b" << QStringList{"a", "b"} << "";
        QTest::newRow("blank piece") << "a| |b" << QStringList{"a", "", "b"} << "";
        QTest::newRow("spaces and tabs trimmed") << " a\t| b " << QStringList{"a", "b"} << "";
    }
    void editorPreview() {
        QFETCH(QString, terms);
        QFETCH(QStringList, chips);
        QFETCH(QString, count);
        Rig rig;
        WordReplacementEditModal editor(std::nullopt, {}, nullptr, &rig.env.clock, [] { return std::optional<QStringList>(); });
        editor.searchTermsField()->setText(terms);
        // The preview needs both fields. With terms alone it stays hidden, and the replacement
        // brings it up with the chips worked out from the terms.
        QVERIFY(!editor.isPreviewShown());
        editor.replacementField()->setText("x");
        QVERIFY(editor.isPreviewShown());
        QCOMPARE(editor.previewChips(), chips);
        QCOMPARE(editor.previewCountText(), count);
    }

    // The spacing list's two lines, the name and its example, read on the highlighted row
    // (4.5:1 on the selection fill) as on the others, under both palettes; written to screens/.
    void spacingListReadsOnItsHighlight() {
        Rig rig;
        WordReplacementEditModal editor(std::nullopt, {}, nullptr, &rig.env.clock, [] { return std::optional<QStringList>(); });
        editor.show();
        QComboBox* menu = editor.spacingPicker();
        for (const bool dark : {false, true}) {
            // The same steps run once for each palette. A failed check inside returns from this
            // function alone, so the loop goes on to the other palette.
            const auto body = [&] {
                menu->showPopup();
                QAbstractItemView* view = menu->view();
                // Moves the highlight down a row, so that the loop below can measure a highlighted
                // row and, in row 0, a plain one.
                QTest::keyClick(view, Qt::Key_Down);
                QWidget* list = view->window();
                // The image has twice the size in each direction and a pixel ratio of 2, so a list
                // of 200 by 100 is drawn on 400 by 200 pixels while its coordinates stay those of
                // the widget. The rectangles below can therefore be used without scaling.
                QImage picture(list->size() * 2, QImage::Format_ARGB32_Premultiplied);
                picture.setDevicePixelRatio(2);
                picture.fill(Qt::transparent);
                list->render(&picture);
                QVERIFY(screen_shot::saveImage(picture, dark ? "dark/dictionary" : "dictionary", "SpacingList"));
                for (const int row : {view->currentIndex().row(), 0}) {
                    const QRect r = view->visualRect(menu->model()->index(row, 0));
                    // visualRect() counts from the viewport of the list, but the picture covers
                    // the whole popup with its frame, so the corner is moved into the popup's
                    // coordinates.
                    const QRect inList(view->viewport()->mapTo(list, r.topLeft()), r.size());
                    // The name above, the example below, clear of the rounded ends.
                    const QRect name = inList.adjusted(6, 0, -6, -inList.height() / 2);
                    const QRect example = inList.adjusted(6, inList.height() / 2, -6, 0);
                    for (const QRect& line : {name, example}) {
                        const screen_shot::Measured m = screen_shot::measure(picture, line, AppColors::field());
                        QVERIFY2(m.ratio >= 4.5, qPrintable(QStringLiteral("row %1 under the %2 palette: %3 on %4, %5:1")
                                                                .arg(row)
                                                                .arg(dark ? "dark" : "light", m.text.name(), m.background.name())
                                                                .arg(m.ratio, 0, 'f', 2)));
                    }
                }
                // Closed before the next turn, so that the list opens afresh under the other
                // palette.
                menu->hidePopup();
            };
            if (dark)
                screen_shot::underDarkPalette(body);
            else
                body();
        }
    }

    // The rule's type is not among the two on offer. It is still shown on the button and saved
    // unchanged until the user picks something else, so opening and saving a rule does not lose a
    // type the list does not know.
    void editorTypes() {
        Rig rig;
        // Starts with a value no choice can give, so that a callback that did not run is told
        // apart from one that passed no type.
        std::optional<QString> passed = QString("unset");
        WordReplacement rule = WordReplacement::make("teh", "the", SpacingOption::trimBoth, QString("odd_type"), QDateTime());
        WordReplacementEditModal editor(rule, [&](const QString&, const QString&, SpacingOption s, const std::optional<QString>& t) {
            QCOMPARE(s, SpacingOption::trimBoth);
            passed = t;
        }, nullptr, &rig.env.clock, [] { return std::optional<QStringList>({"legal_terms", "ICD_codes"}); });
        // The editor itself is not shown, so isVisible() would be false. This asks whether the
        // button would be visible if the editor were.
        QVERIFY(editor.typeMenuButton()->isVisibleTo(&editor));
        QCOMPARE(editor.findChild<QLabel*>("typeMenuLabel")->text(), QString("Odd Type"));
        QStringList items;
        for (QAction* a : editor.typeMenu()->actions()) items << a->text();
        QCOMPARE(items, (QStringList{"General (All Types)", "Legal Terms", "Icd Codes"}));
        editor.saveRule();
        QCOMPARE(passed, std::optional<QString>("odd_type"));
        editor.typeMenu()->actions().at(1)->trigger();
        editor.saveRule();
        QCOMPARE(passed, std::optional<QString>("legal_terms"));
        editor.typeMenu()->actions().at(0)->trigger();
        editor.saveRule();
        // The first entry, for all types, is saved as no value and not as a type of that name.
        QCOMPARE(passed, std::nullopt);
    }

    // The rule is switched off before it is edited. The editor passes on terms, replacement,
    // spacing and type, so the id and the flag have to be carried over from the old rule; without
    // that, an edit would switch the rule on again.
    void editSheetKeepsIdentity() {
        Rig rig;
        rig.addRules(1);
        WordReplacement before = rig.manager->replacements().first();
        before.isEnabled = false;
        rig.manager->updateReplacement(before);
        WordReplacementEditModal* sheet = rig.page().openEditSheet(rig.manager->replacements().first());
        sheet->searchTermsField()->setText("new|terms");
        sheet->saveRule();
        const WordReplacement after = rig.manager->replacements().first();
        QCOMPARE(after.id, before.id);
        QCOMPARE(after.searchTerms, QString("new|terms"));
        QVERIFY(!after.isEnabled);
        // The log gives lengths in place of the user's words: "new|terms" has 9 characters and
        // "Word00" has 6.
        QVERIFY(rig.logs.contains("🔧 Saving edited rule: <9 chars> → <6 chars> (Type: None)"));
    }

    // Two clicks make two requests. The first is shown at once and the second waits in the queue,
    // and each gets an id of its own, so the second is not taken for a repeat of the first.
    void helpRequests() {
        Rig rig;
        DictionarySettingsView& page = rig.page();
        page.findChild<QPushButton*>("infoButton")->click();
        page.findChild<QPushButton*>("infoButton")->click();
        testing_support::drainPostedEvents();
        QVERIFY(rig.modals.currentModal());
        const QString first = rig.modals.currentModal()->request.modalId;
        QVERIFY(QRegularExpression("^dictionary-help-[0-9A-F]{8}$").match(first).hasMatch());
        QCOMPARE(rig.modals.currentModal()->request.requesterId, QString("DictionarySettingsView"));
        QCOMPARE(rig.modals.modalQueue().size(), 1);
        QVERIFY(rig.modals.modalQueue().first().modalId != first);
    }

    void importWithoutConflicts() {
        Rig rig;
        DictionarySettingsView& page = rig.page();
        // Three records: one enabled, one disabled, and one with nothing but commas. The last has
        // no terms and no replacement, so it is counted as skipped and does not stop the import,
        // which gives 2 imported and 1 skipped.
        rig.chooser.answer = rig.writeFile("rules.csv", "SearchTerms,Replacement,SpacingOption,IsEnabled,Type\n"
                                                        "teh,the,keep,true,general\nrecieve,receive,keep,false,\n,,\n");
        auto* sheet = static_cast<CSVImportModal*>(page.openImportSheet());
        QVERIFY(!sheet->importButton()->isEnabled());
        sheet->selectFile();
        QCOMPARE(rig.chooser.titles.last(), QString("Select CSV File"));
        QVERIFY(sheet->importButton()->isEnabled());
        sheet->performImport();
        // The file is read on another thread and the answer comes back through the event loop, so
        // right after the call the state is still importing. The next line runs the loop until the
        // result has arrived.
        QCOMPARE(sheet->importProgress(), CSVImportModal::ImportProgress::importing);
        QTRY_COMPARE(sheet->importProgress(), CSVImportModal::ImportProgress::success);
        QCOMPARE(sheet->importResult(), QString("Successfully imported 2 rules\nSkipped 1 invalid entries"));
        QCOMPARE(rig.manager->replacements().size(), 2);
        QVERIFY(!rig.manager->replacements().at(1).isEnabled);
        QVERIFY(!page.rows().at(1)->isSwitchOn());
        // A closed sheet may delete itself. The guarded pointer turns null in that case, and the
        // check after the last millisecond accepts either a deleted sheet or a hidden one.
        QPointer<QDialog> guard(sheet);
        // The sheet stays for 2000 ms after a success: at 1999 it is still open and the next
        // millisecond closes it.
        rig.env.clock.advance(1999);
        QVERIFY(guard && guard->isVisible());
        rig.env.clock.advance(1);
        QVERIFY(!guard || !guard->isVisible());
    }

    // The sheet's sample button: saved where the user says, or one log line and nothing on the sheet.
    void sampleFromTheImportSheet_data() {
        QTest::addColumn<QString>("target");  // relative to the test folder; empty: the chooser is cancelled
        QTest::addColumn<bool>("written");
        QTest::newRow("saved") << "sample.csv" << true;
        QTest::newRow("a folder that is not there") << "missing/sample.csv" << false;
        QTest::newRow("cancelled") << "" << false;
    }
    void sampleFromTheImportSheet() {
        QFETCH(QString, target);
        QFETCH(bool, written);
        Rig rig;
        auto* sheet = static_cast<CSVImportModal*>(rig.page().openImportSheet());
        rig.chooser.answer = target.isEmpty() ? QString() : rig.env.dir.filePath(target);
        QPushButton* button = nullptr;
        // The button is found by its text, so the wording is part of what this test fixes.
        for (QPushButton* b : sheet->findChildren<QPushButton*>())
            if (b->text() == "Download Sample CSV") button = b;
        QVERIFY(button);
        button->click();
        testing_support::drainPostedEvents();
        QCOMPARE(rig.chooser.titles, QStringList{"Save Sample CSV"});
        QCOMPARE(rig.chooser.proposed, QStringList{"sample_dictionary_rules.csv"});
        QFile f(rig.chooser.answer);
        QCOMPARE(f.exists(), written);
        if (written) {
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(f.readAll()), DictionaryCsv::sampleText());
        }
        // Of the three cases, only a failed write leaves the line in the log. Cancelling is a
        // choice of the user and not an error, so it is not logged.
        QCOMPARE(rig.logs.anyStartsWith("Failed to save sample CSV: "), !written && !target.isEmpty());
        // Saving the sample is no import: whether it worked or not, the sheet stays open and its
        // progress is untouched.
        QCOMPARE(sheet->importProgress(), CSVImportModal::ImportProgress::none);
        QVERIFY(sheet->isVisible());
    }

    void importErrorsAndDrops() {
        Rig rig;
        auto* sheet = static_cast<CSVImportModal*>(rig.page().openImportSheet());
        QMimeData drop;
        // A drop with files is accepted even if none of them fits. It returns true, but nothing is
        // selected.
        drop.setUrls({QUrl::fromLocalFile("/tmp/notes.txt")});
        QVERIFY(sheet->handleDrop(&drop));
        QCOMPARE(sheet->selectedFile(), QString());
        // The first URL is remote and the second is no CSV file, so both are passed over. The
        // third wins, because the ending is compared without regard to case, and the fourth is
        // ignored once a file is found. That "missing.CSV" does not exist is noticed at the
        // import, not at the drop.
        drop.setUrls({QUrl("https://example.com/remote.csv"), QUrl::fromLocalFile("/tmp/notes.txt"),
                      QUrl::fromLocalFile(rig.env.dir.filePath("missing.CSV")),
                      QUrl::fromLocalFile(rig.env.dir.filePath("second.csv"))});
        QVERIFY(sheet->handleDrop(&drop));
        QCOMPARE(sheet->selectedFile(), rig.env.dir.filePath("missing.CSV"));
        QMimeData empty;
        QVERIFY(!sheet->handleDrop(&empty));
        sheet->performImport();
        QTRY_COMPARE(sheet->importProgress(), CSVImportModal::ImportProgress::error);
        QVERIFY(sheet->importResult().startsWith("Failed to import: "));
        // The selection survives the error, so the user can correct the file and press Import
        // again without choosing it once more.
        QCOMPARE(sheet->selectedFile(), rig.env.dir.filePath("missing.CSV"));
    }

    // A sheet's 2-second close is its own: a sheet opened after it stays.
    void sheetsCloseOnlyThemselves() {
        Rig rig;
        DictionarySettingsView& page = rig.page();
        rig.chooser.answer = rig.writeFile("one.csv", "SearchTerms,Replacement\nteh,the\n");
        auto* first = static_cast<CSVImportModal*>(page.openImportSheet());
        first->selectFile();
        first->performImport();
        QTRY_COMPARE(first->importProgress(), CSVImportModal::ImportProgress::success);
        // The first sheet is due to close at 2000 ms. It is dismissed by hand at 1000, a second
        // sheet opens, and another 1000 ms reach the moment the first had set. A close aimed at
        // whichever sheet is open would hit the second.
        rig.env.clock.advance(1000);
        first->reject();
        testing_support::drainPostedEvents();
        QPointer<QDialog> second = page.openImportSheet();
        rig.env.clock.advance(1000);
        testing_support::drainPostedEvents();
        QVERIFY(second && second->isVisible());

        auto* exported = static_cast<CSVExportModal*>(page.openExportSheet());
        rig.chooser.answer = rig.env.dir.filePath("out.csv");
        exported->performExport();
        QTRY_COMPARE(exported->exportProgress(), CSVExportModal::ExportProgress::success);
        exported->reject();
        testing_support::drainPostedEvents();
        QPointer<QDialog> next = page.openExportSheet();
        // The same for the export sheets, with the full 2000 ms passing after the new one has
        // opened. The import sheet opened earlier has finished no import, so it stays as well.
        rig.env.clock.advance(2000);
        testing_support::drainPostedEvents();
        QVERIFY(next && next->isVisible());
        QVERIFY(second && second->isVisible());
    }

    void exportEdges() {
        Rig rig;
        DictionarySettingsView& page = rig.page();
        // An empty dictionary: 0, 0, 0, and the file is the header line alone.
        auto* sheet = static_cast<CSVExportModal*>(page.openExportSheet());
        QStringList values;
        // The counters read the total, the enabled and the disabled rules, in that order.
        for (auto* c : sheet->counters()) values << c->value();
        QCOMPARE(values, (QStringList{"0", "0", "0"}));
        QVERIFY(sheet->findChild<QPushButton*>("exportButton")->isEnabled());
        rig.chooser.answer = rig.env.dir.filePath("empty.csv");
        sheet->performExport();
        QTRY_COMPARE(sheet->exportProgress(), CSVExportModal::ExportProgress::success);
        QCOMPARE(sheet->exportResult(), QString("Successfully exported 0 rules to empty.csv"));
        QFile f(rig.chooser.answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), DictionaryCsv::kExportHeader + "\n");

        // A place that cannot be written: the red line, and the sheet stays.
        auto* failing = static_cast<CSVExportModal*>(page.openExportSheet());
        QPointer<QDialog> guard(failing);
        // The folder does not exist, so the file cannot be created. The button stays enabled, so
        // another place can be tried.
        rig.chooser.answer = rig.env.dir.filePath("missing/dir/out.csv");
        failing->performExport();
        QTRY_COMPARE(failing->exportProgress(), CSVExportModal::ExportProgress::error);
        QVERIFY(failing->exportResult().startsWith("Failed to export: "));
        QVERIFY(failing->findChild<QPushButton*>("exportButton")->isEnabled());
        // This is the time after which a sheet closes itself following a success. After an error
        // the sheet must still be there, or the message would vanish before it was read.
        rig.env.clock.advance(2000);
        testing_support::drainPostedEvents();
        QVERIFY(guard && guard->isVisible());
        QVERIFY(!QFile::exists(rig.chooser.answer));
    }

    // A whole file in one batch: the open page draws its ten rows once, not once per record.
    void anImportRedrawsThePageOnce() {
        Rig rig;
        rig.addRules(3);
        DictionarySettingsView& page = rig.page();
        // Attached to the parent of the rows once the three first rows exist, so it counts what
        // the import makes. Ten is one full page, with the old three drawn again among them; one
        // redraw per record would give far more.
        ChildCounter rows(page.rows().first()->parentWidget());
        QByteArray csv = "SearchTerms,Replacement\n";
        for (int i = 0; i < 40; ++i) csv += "new" + QByteArray::number(i) + ",Repl" + QByteArray::number(i) + "\n";
        // Reads the file in the same call, with no worker and no event loop, so the whole import
        // is done before the rows are counted. The 40 records have replacements of their own and
        // do not merge: with the 3 old rules they make 43, which is five pages.
        const auto read = DictionaryImport::readFileNow(rig.writeFile("many.csv", csv), rig.manager->replacements());
        QCOMPARE(DictionaryImport::importWithoutConflicts(*rig.manager, read.result), QString("Successfully imported 40 rules"));
        QCOMPARE(rows.made, 10);
        QCOMPARE(page.pageLabel()->text(), QString("Page 1 of 5"));
        QCOMPARE(page.searchField()->placeholderText(), QString("Search 43 rules"));
    }

    // A page out of sight makes no rows; it catches up when it shows.
    void aHiddenPageCatchesUpWhenShown() {
        Rig rig;
        rig.addRules(2);
        DictionarySettingsView& page = rig.page();
        page.hide();
        ChildCounter rows(page.rows().first()->parentWidget());
        // Adds the numbers 02 to 16, for 17 rules in all. Deleting the first leaves 16, so the
        // page must come up with "Word01" on top and two pages, though it was told of none of this
        // while hidden.
        rig.addRules(15, 2);
        rig.manager->deleteReplacement(rig.manager->replacements().first());
        QCOMPARE(rows.made, 0);
        page.show();
        // No events are delivered between show() and this check, so the rows have to be made while
        // the page is being shown.
        QCOMPARE(rows.made, 10);
        QCOMPARE(page.rows().size(), 10);
        QCOMPARE(page.rows().first()->replacement().replacement, QString("Word01"));
        QCOMPARE(page.pageLabel()->text(), QString("Page 1 of 2"));
    }

    // Cancel while the file is read: the reading stops and its answer is dropped,
    // even one already on its way.
    void cancellingTheImportDropsItsAnswer() {
        Rig rig;
        rig.addRules(1);
        // One record is new and one shares "term00" with the stored rule. A late answer would
        // therefore open the conflict sheet, which is checked below.
        rig.chooser.answer = rig.writeFile("c.csv", "SearchTerms,Replacement\nfresh,Fresh\nterm00,Clash\n");
        auto* sheet = static_cast<CSVImportModal*>(rig.page().openImportSheet());
        QPointer<QDialog> guard(sheet);
        sheet->selectFile();
        sheet->performImport();
        QCOMPARE(sheet->importProgress(), CSVImportModal::ImportProgress::importing);
        // Waits for the worker without running the event loop. The answer is now queued but not
        // delivered, which is the hardest moment to cancel: the reading is over and just the
        // delivery is left to drop.
        QThreadPool::globalInstance()->waitForDone();
        sheet->cancelButton()->click();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!guard || !guard->isVisible());
        QVERIFY(!guard || !static_cast<CSVImportModal*>(guard.data())->conflictSheet());
        QCOMPARE(rig.manager->replacements().size(), 1);
        // The direct import is dropped as well.
        rig.chooser.answer = rig.writeFile("d.csv", "SearchTerms,Replacement\nfresh,Fresh\n");
        // This file has no conflicts, so a late answer would go straight into the dictionary. The
        // sheet is left through reject() this time, and not through its button.
        auto* direct = static_cast<CSVImportModal*>(rig.page().openImportSheet());
        direct->selectFile();
        direct->performImport();
        QThreadPool::globalInstance()->waitForDone();
        direct->reject();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.manager->replacements().size(), 1);
    }

    // Hundreds of conflicts: the review opens with the rows in view and makes the
    // rest as they scroll in, each with the choice of its record.
    void conflictRowsAreMadeAsTheyScrollIn() {
        Rig rig;
        rig.manager->addReplacement("shared", "Old");
        QString csv = DictionaryCsv::kSampleHeader + "\n";
        // Every record holds the term "shared" of the stored rule and one term of its own, so each
        // is a conflict with the same rule and there are exactly 300.
        for (int i = 0; i < 300; ++i) csv += QStringLiteral("shared|own%1,New%1\n").arg(i);
        const CSVParseResult parsed = DictionaryCsv::parseCSVContent(csv, rig.manager->replacements());
        QCOMPARE(parsed.conflicts.size(), 300);
        auto* sheet = new ConflictResolutionModal(parsed, *rig.manager, [](int) {}, &rig.page());
        sheet->setAttribute(Qt::WA_DontShowOnScreen);
        sheet->show();
        QVERIFY(testing_support::drainPostedEvents());
        const qsizetype first = sheet->rows().size();
        // The bounds allow for different row heights. The point is that a screenful of rows is
        // made and not 300.
        QVERIFY2(first >= 3 && first <= 20, qPrintable(QString::number(first)));
        QCOMPARE(sheet->findChild<QLabel*>("conflictCount")->text(), QString("Found 300 conflicts in your CSV file"));
        // Set while row 299 does not exist yet. The choice must be kept with the record and
        // applied when the row is made, which is checked once the end is reached.
        sheet->setChoice(299, ImportResolution::Choice::override);
        QScrollBar* bar = sheet->findChild<QScrollArea*>()->verticalScrollBar();
        // Scrolling to the end makes more rows, which moves the end further down, so it is
        // repeated. The limit of 300 turns lets a list that stops growing fail the size check
        // below in place of running for ever.
        for (int turn = 0; turn < 300 && sheet->rows().size() < 300; ++turn) {
            bar->setValue(bar->maximum());
            QVERIFY(testing_support::drainPostedEvents());
        }
        QCOMPARE(sheet->rows().size(), 300);
        QCOMPARE(sheet->rows().last()->resolution(), ImportResolution::Choice::override);
        // The neighbour was not touched and shows the starting choice, skip.
        QCOMPARE(sheet->rows().at(298)->resolution(), ImportResolution::Choice::skip);
        // Rows made late look like the first ones.
        bar->setValue(bar->maximum() - bar->pageStep());
        QVERIFY(testing_support::drainPostedEvents());
        screen_shot::save(sheet, "dictionary", "ConflictsScrolledToTheEnd");
        sheet->overrideAll();
        for (ConflictRow* row : sheet->rows()) QCOMPARE(row->resolution(), ImportResolution::Choice::override);
        sheet->close();
    }

    void conflictsCountAndChoose() {
        Rig rig;
        rig.manager->addReplacement("teh", "the");
        rig.manager->addReplacement("wierd|wird", "weird");
        // Two records clash with stored rules: "teh,the" repeats one exactly and "wierd" is a term
        // of another. The eight that follow are new.
        QByteArray csv = "SearchTerms,Replacement,SpacingOption,IsEnabled,Type\nteh,the,keep,true,\nwierd,odd,keep,true,\n";
        for (int i = 0; i < 8; ++i) csv += QByteArray("new") + QByteArray::number(i) + ",New,keep,true,\n";
        rig.chooser.answer = rig.writeFile("c.csv", csv);
        auto* sheet = static_cast<CSVImportModal*>(rig.page().openImportSheet());
        sheet->selectFile();
        sheet->performImport();
        QTRY_VERIFY(sheet->conflictSheet());
        ConflictResolutionModal* conflicts = sheet->conflictSheet();
        // Takes the sheet by reference, so once the pointer is set to the second review further
        // down, the same function reads the new sheet.
        auto values = [&] {
            QStringList v;
            for (auto* c : conflicts->counters()) v << c->value();
            return v;
        };
        // The numbers are new rules, conflicts and what will be imported. Conflicts start as
        // skipped, so 8 of the 10 records count; overriding one of them makes it 9.
        QCOMPARE(values(), (QStringList{"8", "2", "8"}));
        QCOMPARE(conflicts->importButton()->text(), QString("Import Selected (8)"));
        conflicts->setChoice(0, ImportResolution::Choice::override);
        QCOMPARE(values(), (QStringList{"8", "2", "9"}));
        QCOMPARE(conflicts->rows().at(0)->resolution(), ImportResolution::Choice::override);
        conflicts->overrideAll();
        conflicts->skipAll();
        QCOMPARE(values(), (QStringList{"8", "2", "8"}));
        // Leaving the review imports nothing, and Import can be pressed again.
        conflicts->reject();
        testing_support::drainPostedEvents();
        QCOMPARE(sheet->importProgress(), CSVImportModal::ImportProgress::none);
        QVERIFY(sheet->importButton()->isEnabled());
        QCOMPARE(rig.manager->replacements().size(), 2);
        sheet->performImport();
        QTRY_VERIFY(sheet->conflictSheet());
        conflicts = sheet->conflictSheet();
        // The file has been read again and the review starts from scratch: the choices made in the
        // first one are not carried over.
        QCOMPARE(values(), (QStringList{"8", "2", "8"}));

        conflicts->setChoice(0, ImportResolution::Choice::override);
        QPointer<QDialog> review(conflicts), importSheet(sheet);
        conflicts->performConflictResolution();
        // Eight new records and one override make 9. It is checked with no waiting, as the records
        // are already in memory and the resolution runs within the call.
        QCOMPARE(sheet->importResult(), QString("Successfully imported 9 rules with conflict resolution"));
        QCOMPARE(sheet->importProgress(), CSVImportModal::ImportProgress::success);
        // The eight new records share a replacement and merge into one rule.
        QCOMPARE(rig.manager->replacements().size(), 3);
        // The overriding record stands at the end, after the merged new rule, and not in the place
        // of the rule it replaced. With "weird" left alone that makes three rules.
        QCOMPARE(rig.manager->replacements().last().searchTerms, QString("teh"));
        QVERIFY(!review || !review->isVisible());
        // The import sheet takes over the usual 2000 ms from here, while the review has closed at
        // once.
        rig.env.clock.advance(1999);
        QVERIFY(importSheet && importSheet->isVisible());
        rig.env.clock.advance(1);
        QVERIFY(!importSheet || !importSheet->isVisible());
    }

    void exportWritesFile() {
        Rig rig;
        rig.addRules(10);
        // Rules start enabled, so switching three of ten leaves 7 enabled and 3 disabled.
        for (int i = 0; i < 3; ++i) rig.manager->toggleReplacement(rig.manager->replacements().at(i));
        auto* sheet = static_cast<CSVExportModal*>(rig.page().openExportSheet());
        QStringList values;
        for (auto* c : sheet->counters()) values << c->value();
        QCOMPARE(values, (QStringList{"10", "7", "3"}));
        rig.chooser.answer = rig.env.dir.filePath("out.csv");
        sheet->performExport();
        // The name comes from the rig's clock and is proposed within the call, so it can be
        // checked before the writing on another thread is done.
        QCOMPARE(rig.chooser.proposed.last(), QString("dictionary_rules_2024-03-01_14-05-09.csv"));
        QTRY_COMPARE(sheet->exportProgress(), CSVExportModal::ExportProgress::success);
        QCOMPARE(sheet->exportResult(), QString("Successfully exported 10 rules to out.csv"));
        QFile f(rig.chooser.answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Neither the terms nor the words contain "false", so the count is that of the disabled
        // rules.
        QCOMPARE(f.readAll().count("false"), 3);
        QPointer<QDialog> guard(sheet);
        rig.env.clock.advance(1999);
        QVERIFY(guard && guard->isVisible());
        rig.env.clock.advance(1);
        QVERIFY(!guard || !guard->isVisible());
        // A cancelled chooser changes nothing.
        rig.chooser.answer.clear();
        auto* second = static_cast<CSVExportModal*>(rig.page().openExportSheet());
        second->performExport();
        QCOMPARE(second->exportProgress(), CSVExportModal::ExportProgress::none);
    }

    // Makes the pictures and checks texts and sizes on the way. Each block has a Rig of its own,
    // so its sheets and rules are gone before the next block begins.
    void screens() {
        {
            Rig rig;
            rig.types = QStringList{"legal_terms", "ICD_codes", "proper_noun"};
            // Five terms and a type on the first row show three chips, "+2" and the type at once.
            // With the 11 plain rules that makes 12, enough for a second page.
            rig.manager->addReplacement("a|b|c|d|e", "Letters", SpacingOption::keepSpaces, QString("proper_noun"));
            rig.addRules(11);
            rig.manager->updateSyncStatus(SyncStatus::success);
            rig.env.clock.advance(90'000);
            DictionarySettingsView& page = rig.page();
            // The settings column gives the pane its full height and scrolls.
            page.resize(540, qMax(560, page.sizeHint().height()));
            shoot(&page, "Page12Rules", {"Page 1 of 2", "Last synced: 1 minute ago", "Add", "Import", "Export", "+2",
                                         "Proper Noun", "Letters"});
            QCOMPARE(page.searchField()->placeholderText(), QString("Search 12 rules"));
            // The same 14 as the Actions page's search field draws, in pixels.
            QCOMPARE(page.searchField()->font().pixelSize(), 14);
            page.setSearchText("zzz");
            shoot(&page, "PageSearchNoMatch", {"No rules found", "Try adjusting your search terms"});
            page.setSearchText(QString());
            WordReplacementEditModal* add = page.openAddSheet();
            add->searchTermsField()->setText("Helo|Helloo|heloo|hullo|hallo");
            add->replacementField()->setText("Hello");
            QCOMPARE(add->size(), QSize(520, 540));
            shootWithTypeMenu(add, "AddRule", {"Add New Rule", "Search Terms", "Replacement Text", "Spacing Control",
                                               "Term Type", "General (All Types)", "Helo", "heloo", "+2 more", "Hello",
                                               "Add Rule", "Cancel"});
            add->close();
            WordReplacementEditModal* blank = page.openAddSheet();
            blank->searchTermsField()->setText("  ");
            blank->replacementField()->setText("  ");
            // Fails on the blank terms and brings up the error banner that the next picture needs.
            // The clock is not moved, so the banner does not time out before the picture is taken.
            blank->saveRule();
            // Banner, preview and types are more than the sheet's height: the form scrolls.
            shoot(blank, "AddRuleError", {"Add New Rule", "Search terms cannot be empty", "Search Terms", "Add Rule"});
            blank->close();
        }
        {
            Rig rig;
            rig.types = QStringList{"legal_terms", "ICD_codes", "proper_noun"};
            rig.manager->addReplacement("teh|hte", "the", SpacingOption::trimBoth, QString("legal_terms"));
            rig.manager->updateSyncStatus(SyncStatus::failed, "Network error");
            DictionarySettingsView& page = rig.page();
            shoot(&page, "PageSyncFailed", {"Sync failed: Network error", "Retry"});
            WordReplacementEditModal* edit = page.openEditSheet(rig.manager->replacements().first());
            QCOMPARE(edit->size(), QSize(520, 540));
            // Sheets: no maximise or minimise, titled as their header.
            QCOMPARE(edit->windowTitle(), QStringLiteral("Edit Rule"));
            QVERIFY(edit->windowFlags().testFlag(Qt::CustomizeWindowHint));
            QVERIFY(!edit->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
            shootWithTypeMenu(edit, "EditRuleTypeMenu", {"Edit Rule", "Update Rule", "Term Type", "Legal Terms", "teh",
                                                         "hte", "the"});
            auto* details = new WordReplacementViewModal(rig.manager->replacements().first(), &page);
            details->show();
            QCOMPARE(details->size(), QSize(400, 400));
            QCOMPARE(details->windowTitle(), QStringLiteral("Replacement Rule Details"));
            QVERIFY(!details->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
            shoot(details, "RuleDetails", {"Replacement Rule Details", "Search Terms", "teh|hte", "Status", "Enabled",
                                           "Last Updated", "Individual Search Terms:", "teh", "hte", "Close"});
        }
        {
            Rig rig;
            DictionarySettingsView& page = rig.page();
            shoot(&page, "PageEmpty", {"No replacement rules yet", "Import CSV", "Not synced yet"});
            auto* import = static_cast<CSVImportModal*>(page.openImportSheet());
            QCOMPARE(import->size(), QSize(600, 520));
            shoot(import, "ImportNoFile", {"Import Dictionary Rules", "Drop CSV file here", "Download Sample CSV", "Import"});
            import->setSelectedFile(rig.writeFile("my_rules.csv", "h\nteh,the\nrecieve,receive\n,\n"));
            shoot(import, "ImportFileChosen", {"my_rules.csv", "Ready to import"});
            import->performImport();
            QTRY_COMPARE(import->importProgress(), CSVImportModal::ImportProgress::success);
            // The worker told the sheet how far it came, up to every record.
            QCOMPARE(import->readingProgress(), (std::optional<std::pair<qsizetype, qsizetype>>{{3, 3}}));
            shoot(import, "ImportSuccess", {});
            {
                // Two lines on one label: each has its room.
                auto* line = import->findChild<QLabel*>("progressText");
                QCOMPARE(line->text(), QString("Successfully imported 2 rules\nSkipped 1 invalid entries"));
                QVERIFY(line->isVisible());
                // The result has a line break. The label must be at least two text lines high,
                // each line must fit its width, and the whole label must lie inside the sheet, or
                // part of the message would be cut off.
                QVERIFY(line->height() >= 2 * line->fontMetrics().height());
                for (const QString& part : line->text().split('\n'))
                    QVERIFY(line->fontMetrics().horizontalAdvance(part) <= line->contentsRect().width());
                QVERIFY(import->rect().contains(QRect(line->mapTo(import, QPoint()), line->size())));
            }
            // Switches one of the two rules off, so that the export sheet shows a count other than
            // zero for the disabled rules.
            rig.manager->toggleReplacement(rig.manager->replacements().first());
            auto* exportSheet = static_cast<CSVExportModal*>(page.openExportSheet());
            QCOMPARE(exportSheet->size(), QSize(500, 400));
            shoot(exportSheet, "Export", {"Export Dictionary Rules", "Total Rules", "Enabled Rules", "Disabled Rules",
                                          "Export CSV", "Cancel"});
        }
        {
            // While a file is read, the sheet shows how many rows are checked. A named
            // pipe holds the worker in its read until the test writes the file.
            Rig rig;
            const QString pipe = rig.env.dir.filePath("big.csv");
            // Opening a named pipe for reading waits for a writer, so the import stays at its
            // reading step for as long as the pictures take.
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            // On every path the worker gets its end of file and ends.
            const testing_support::ScopeExit release([pipe] {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            });
            auto* import = static_cast<CSVImportModal*>(rig.page().openImportSheet());
            import->setSelectedFile(pipe);
            import->performImport();
            QCOMPARE(import->importProgress(), CSVImportModal::ImportProgress::importing);
            shoot(import, "ImportReading", {"Importing..."});
            import->showReadingProgress(4000, 100000);
            shoot(import, "ImportChecking", {"Importing... 4000 of 100000 rows checked", "big.csv"});
            QVERIFY(!import->importButton()->isEnabled());
            {
                // Closing the file at the end of this block is what gives the worker its end of
                // file. Written but left open, the pipe would keep it waiting for more.
                QFile writer(pipe);
                QVERIFY(writer.open(QIODevice::WriteOnly));
                const QByteArray csv = "h\nteh,the\n";
                QCOMPARE(writer.write(csv), csv.size());
            }
            QTRY_COMPARE(import->importProgress(), CSVImportModal::ImportProgress::success);
            // Told after the answer, it changes nothing.
            import->showReadingProgress(1, 2);
            QCOMPARE(import->findChild<QLabel*>("progressText")->text(), QString("Successfully imported 1 rules"));
            // One record was read, so the progress is 1 of 1. A late 1 of 2 is ignored, since it
            // would put the progress line over the result.
            QCOMPARE(import->readingProgress(), (std::optional<std::pair<qsizetype, qsizetype>>{{1, 1}}));
        }
        {
            Rig rig;
            rig.manager->addReplacement("teh", "the");
            rig.manager->addReplacement("wierd|wird", "weird");
            rig.manager->addReplacement("recieve", "receive");
            rig.chooser.answer = rig.writeFile("c.csv", "SearchTerms,Replacement,SpacingOption,IsEnabled,Type\nteh,the,keep,true,\n"
                                                     "wierd,odd,keep,true,\nrecieve|recive,receive,trimBoth,false,\nnew,New,keep,true,\n");
            auto* sheet = static_cast<CSVImportModal*>(rig.page().openImportSheet());
            sheet->selectFile();
            sheet->performImport();
            QTRY_VERIFY(sheet->conflictSheet());
            // Three of the four records are conflicts: an exact duplicate, one with another
            // replacement, and one that adds a term and another spacing. Overriding the second of
            // them together with the one new rule makes the 2 on the import button.
            sheet->conflictSheet()->setChoice(1, ImportResolution::Choice::override);
            QCOMPARE(sheet->conflictSheet()->rows().size(), 3);
            QCOMPARE(sheet->conflictSheet()->size(), QSize(700, 600));
            shoot(sheet->conflictSheet(), "Conflicts", {"Resolve Import Conflicts", "Found 3 conflicts in your CSV file",
                                                        "New Rules", "Will Import", "Exact duplicate rule", "Skip All Conflicts",
                                                        "Override All", "Import Selected (2)"});
        }
    }
};

// The class is defined in a .cpp file and uses Q_OBJECT, so the code Qt generates for it has to be
// included at the end, after the full definition.
WT_TEST(TestDictionaryPage)
#include "TestDictionaryPage.moc"
