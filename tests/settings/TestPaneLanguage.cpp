// The AI, Styles, Translation and Webhook panes and the window around them under the
// German interface: every text on screen is the German one, and every key asked for has
// an entry in each table of the bundle.
#include "AIPaneRig.h"
#include "PaneInWindow.h"
#include "ProcessingPaneRig.h"
#include "app/LocalizationService.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "catalogs/LanguageMapper.h"
#include "model/DesignTokens.h"
#include "model/ToggleSwitch.h"
#include "notify/CustomNotificationManager.h"
#include "notify/NotificationSettingsView.h"
#include "notify/PermissionService.h"
#include "platform/Defaults.h"
#include "settings/HotkeySelectionWindow.h"
#include "settings/KeyboardShortcutsView.h"
#include "settings/PermissionsSettingsView.h"
#include "settings/PrivacySettingsView.h"
#include "settings/StylesSettingsView.h"
#include "settings/TranslationPaneParts.h"
#include "support/EventDrain.h"
#include "support/FakePermissions.h"
#include "support/FakeScreenGeometry.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <functional>
#include <memory>

namespace {
using Table = QHash<QString, QString>;

QString bundle() { return ResourceBundle::moduleBundle(); }

// Reads the file itself, for "de" the one in de.lproj, so the expected texts do not come from the
// localization service being tested.
Table table(const QString& language) {
    return StringsFile::load(bundle() + QLatin1Char('/') + language + QStringLiteral(".lproj/Localizable.strings"));
}

// Texts that read the same in German: names, data of the stand-in services, protocol words.
const QSet<QString>& sameInGerman() {
    // Compared with whole texts: "OpenAI" is let through, a sentence that contains it is not.
    static const QSet<QString> names{
        // names of products and providers
        "OpenAI", "Google", "ChatGPT", "Perplexity AI",
        // words German takes over as they are
        "Webhook", "System", "Version", "POST",
        // the catalogues' own texts: tones, target languages and the styles the user keeps
        "Default", "Balanced and neutral tone", "Keeps the tone of what you said", "English", "Bullet Points",
        "Convert this text into a concise bulleted list.", "Casual Friendly",
        "Rewrite this to be casual, friendly, and easy to read.", "Professional Email",
        "Rewrite this as a professional email. Keep it polite, clear, and concise.",
        // keys as the keyboard names them
        "Right Control",
    };
    return names;
}

// Passes listed texts, texts without a single letter and texts that begin like a web or mail
// address. "50 %" needs no translation, while "50 ms" has letters and is checked.
bool exempt(const QString& text) {
    static const QRegularExpression noWords(QStringLiteral("^[^\\p{L}]*$"));
    static const QRegularExpression address(QStringLiteral("^(https?://|[\\w.-]+@)"));
    return sameInGerman().contains(text) || noWords.match(text).hasMatch() || address.match(text).hasMatch();
}

// Strips markup so that a label's text can be compared with table entries: "<b>Hilfe</b>" becomes
// "Hilfe". Under AutoText the same guess Qt makes for display decides whether the text is markup.
QString plain(const QString& text, Qt::TextFormat format) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText();
}

// What `root` shows and tells: labels, buttons, fields' hints, menus' choices, tooltips, the
// sidebar's painted names and the title.
QStringList shownTexts(SettingsView& window) {
    QStringList out{window.title()};
    for (const SettingsSidebar::Row& row : window.sidebar()->rows()) out << row.text;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Asks whether the widget would show if the window did, which leaves out panes and rows
        // that are explicitly hidden.
        if (!w->isVisibleTo(&window)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) out << plain(l->text(), l->textFormat());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        // A hint is on screen only while the field is empty; what has been typed is the user's
        // data and is not collected.
        if (auto* f = qobject_cast<QLineEdit*>(w); f && f->text().isEmpty()) out << f->placeholderText();
        if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && e->toPlainText().isEmpty()) out << e->placeholderText();
        if (auto* c = qobject_cast<QComboBox*>(w)) out << c->currentText();
        out << w->toolTip();
    }
    QStringList texts;
    for (const QString& t : out)
        if (!t.trimmed().isEmpty()) texts << t.trimmed();
    // Each text is kept once, so a fault is reported once and the callers' minimum counts are of
    // different texts.
    texts.removeDuplicates();
    return texts;
}

// The German table in place of the program's own for the life of the object, on settings
// of its own; tells the keys looked up meanwhile.
class German {
    // Stores the language before the service is constructed on these defaults, and hands them back
    // so the call fits into the member's initializer.
    static Defaults& choosingGerman(Defaults& d) {
        d.set(LocalizationService::kDefaultsKey, QStringLiteral("de"));
        return d;
    }

public:
    German() {
        // The observer is what fills keys_, so only lookups made through this service while the
        // object lives are recorded.
        service_.setLookupObserver([this](const QString& key) { keys_.insert(key); });
        LocalizationService::setShared(&service_);
    }
    // Withdraws the service before the members are destroyed, so the shared pointer does not
    // outlive it.
    ~German() { LocalizationService::setShared(nullptr); }
    // Static, so that its address can be handed to a window as its localize function. It goes
    // through the shared service, which makes those lookups count in keys_ too.
    static QString localize(const QString& key) { return LocalizationService::shared().localizedString(key); }
    const QSet<QString>& keys() const { return keys_; }
    LocalizationService& service() { return service_; }

private:
    // The order of these members matters: the folder must exist before the defaults stored in it,
    // and the defaults before the service that reads them.
    QTemporaryDir dir_;
    Defaults defaults_{dir_.path()};
    LocalizationService service_{choosingGerman(defaults_), ResourceBundle::moduleBundle(),
                                 ResourceBundle::mainResourceDir()};
    QSet<QString> keys_;
};

// Empty when every text shown is German; else the English or raw ones.
QStringList untranslated(const QStringList& shown, const QSet<QString>& keys) {
    // Sorts the looked-up keys into texts that may appear and texts that may not. For the key
    // "Translation", "Übersetzung" goes into german and "Translation" into english. For "Webhook",
    // whose German is the key itself, nothing goes into english.
    const Table en = table(QStringLiteral("en")), de = table(QStringLiteral("de"));
    QSet<QString> english, german;
    for (const QString& key : keys) {
        const QString g = de.value(key);
        if (!g.isEmpty()) german << g;
        if (g != key) english << key;
        // The contains() test keeps a key absent from the English table from adding an empty
        // string to the forbidden texts.
        if (en.contains(key) && en.value(key) != g) english << en.value(key);
    }
    QStringList wrong;
    for (const QString& text : shown) {
        if (exempt(text)) continue;
        // Tested before the German set, so a text that is English for one key and German for
        // another is reported.
        if (english.contains(text)) {
            wrong << QStringLiteral("English: \"%1\"").arg(text);
            continue;
        }
        if (german.contains(text)) continue;
        // A text put together from German pieces and data ("Modell: GPT-4o - ...").
        bool pieced = false;
        // One German piece is enough. Pieces under four characters are ignored because they would
        // turn up inside almost any sentence, and pieces that are also English prove nothing.
        for (const QString& g : german)
            if (g.size() >= 4 && !english.contains(g) && text.contains(g)) pieced = true;
        // A German sentence with its %1 filled in ("Kürzel: %1").
        for (const QString& g : german) {
            // Skipping once pieced is set also keeps a later sentence that does not match from
            // overwriting the result.
            if (pieced || !g.contains(QStringLiteral("%1"))) continue;
            QStringList parts = g.split(QStringLiteral("%1"));
            // Escaping each part makes dots and brackets in a translation literal. "Kürzel: %1"
            // splits into "Kürzel: " and an empty part, joined to a pattern that accepts "Kürzel:
            // F5" but not "Kürzel: " alone.
            for (QString& part : parts) part = QRegularExpression::escape(part);
            pieced = QRegularExpression(parts.join(QStringLiteral(".+"))).match(text).hasMatch();
        }
        if (!pieced) wrong << QStringLiteral("not from the table: \"%1\"").arg(text);
    }
    return wrong;
}
}  // namespace

// The tests come at the translations from two sides. Some build a pane or window under German,
// gather its texts and judge them with untranslated(), using the keys looked up while it was built
// and shown. The others read the bundle's files without any window, and so also cover keys that no
// scene here asks for.
class TestPaneLanguage : public QObject {
    Q_OBJECT
private slots:
    void panesShowOnlyGerman_data() {
        // The scene is both the row's name and the switch for the test body, which compares it
        // whole or by its beginning or end; renaming one means changing the branches too.
        QTest::addColumn<QString>("scene");
        for (const char* s : {"AI off", "AI provider chosen", "AI key typed", "Styles all", "Styles modes", "Styles apps",
                              "Translation off", "Translation on", "Webhook off", "Webhook on"})
            QTest::newRow(s) << QString::fromLatin1(s);
        // The Privacy pane off and on, and the sheet that asks before it turns on.
        for (const char* s : {"Privacy off", "Privacy on", "Privacy sheet"}) QTest::newRow(s) << QString::fromLatin1(s);
        // The two keyboard scenes differ in the accessibility permission, which is denied for the
        // gate.
        for (const char* s : {"Notifications on", "Permissions", "Keyboard Shortcuts", "Keyboard Shortcuts gate"}) QTest::newRow(s) << QString::fromLatin1(s);
    }
    void panesShowOnlyGerman() {
        QFETCH(QString, scene);
        // Comes before the rigs and the window, so lookups made while they are built are recorded,
        // and it is destroyed after them.
        German german;
        std::unique_ptr<AIPaneRig> ai;
        std::unique_ptr<ProcessingPaneRig> processing;
        FakeWorkspace workspace;
        FakeScreenGeometry screens;
        std::unique_ptr<CustomNotificationManager> toasts;
        FakePermissions permissions;
        std::unique_ptr<LanguageMapper> languageMapper;
        std::unique_ptr<PermissionService> permissionService;
        // Declared after the services because the panes hold plain pointers to them: locals are
        // destroyed in reverse order, so the window goes first.
        std::unique_ptr<PaneInWindow> window;
        QString picture = scene;
        // Spaces are dropped for the file name: "AI key typed" is saved as "GermanAIkeytyped".
        picture.remove(' ');
        if (scene.startsWith("AI")) {
            ai = std::make_unique<AIPaneRig>();
            AISettingsView* pane = nullptr;
            // The factory leaves the new pane in a local pointer so that the test can operate its
            // controls once the window has been built.
            window = std::make_unique<PaneInWindow>(ai->env, "AI", [&]() -> QWidget* {
                AISettingsView::Dependencies d{ai->env.defaults.get(), &ai->env.clock, ai->providers.get(), ai->keys.get(),
                                               ai->settings.get(), {[] { return QStringLiteral("ChatGPT"); }, [](const QString&) {}}};
                return pane = new AISettingsView(d);
            }, &German::localize);
            QVERIFY(pane);
            if (scene != "AI off") {
                pane->enableSwitch()->click();
                QComboBox* menu = pane->providerMenu();
                menu->setCurrentIndex(menu->findText("OpenAI"));
                // Setting the index from code does not make a combo box emit activated, which
                // stands for a choice by the user, so the test emits it.
                emit menu->activated(menu->currentIndex());
            }
            if (scene == "AI key typed") {
                pane->keyField()->setFocus();
                pane->keyField()->insert("sk-200-typed");
            }
        } else if (scene.startsWith("Privacy")) {
            processing = std::make_unique<ProcessingPaneRig>();
            // Written before the pane is built. It is false for the sheet's scene too, so the
            // click there is one that turns the mode on.
            processing->env.defaults->set(PrivacySettingsView::kKey, scene == "Privacy on");
            PrivacySettingsView* pane = nullptr;
            window = std::make_unique<PaneInWindow>(processing->env, "Privacy", [&]() -> QWidget* {
                return pane = new PrivacySettingsView(processing->env.defaults.get(), nullptr);
            }, &German::localize);
            QVERIFY(pane);
            if (scene == "Privacy sheet") {
                pane->findChild<ToggleSwitch*>("privacyModeSwitch")->click();
                // Looked up right after the click, so the click has to return with the sheet still
                // open.
                auto* sheet = pane->findChild<QDialog*>("PrivacyModeConfirmationSheet");
                QVERIFY(sheet && QTest::qWaitForWindowExposed(sheet));
                screen_shot::save(sheet, "settings", "GermanPrivacyConfirmation");
                QStringList sheetTexts;
                // These texts are gathered for the sheet's fit. Their language is checked further
                // down, because the sheet is a descendant of the pane and shownTexts() reaches its
                // widgets.
                for (auto* l : sheet->findChildren<QLabel*>()) sheetTexts << l->text();
                for (auto* b : sheet->findChildren<QAbstractButton*>()) sheetTexts << b->text();
                sheetTexts.removeAll(QString());
                const QStringList sheetCut = screen_shot::problems(sheet, sheetTexts);
                QVERIFY2(sheetCut.isEmpty(), qPrintable(sheetCut.join("; ")));
            }
        } else if (scene == "Notifications on" || scene == "Permissions" || scene.startsWith("Keyboard")) {
            processing = std::make_unique<ProcessingPaneRig>();
            TestEnvironment& env = processing->env;
            if (scene == "Notifications on") {
                env.defaults->set(QStringLiteral("CustomNotificationsEnabled"), true);
                toasts = std::make_unique<CustomNotificationManager>(
                    CustomNotificationManager::Dependencies{env.defaults.get(), &env.clock, &screens, {}});
                window = std::make_unique<PaneInWindow>(env, "Notifications", [&]() -> QWidget* {
                    return new NotificationSettingsView(toasts.get(), env.defaults.get());
                }, &German::localize);
            } else {
                // Set before the statuses are checked, so the pane is built on the answer its
                // scene needs.
                permissions.setAccessibility(scene != "Keyboard Shortcuts gate");
                languageMapper = std::make_unique<LanguageMapper>(*env.defaults);
                permissionService = std::make_unique<PermissionService>(PermissionService::Dependencies{
                    &permissions, languageMapper.get(), env.defaults.get(), &env.clock,
                    [] { return QList<PermissionService::ManagedWindow>{}; },
                    [](PermissionService::PermissionType, const QString&, const QString&) {},
                    [](const QUrl&) { return true; }});
                permissionService->checkAllStatuses();
                // Waiting and draining alternate because a worker's result may arrive as a posted
                // event, and handling it may start more work; a single round could stop halfway.
                for (int round = 0; round < 10; ++round) {
                    permissionService->workers().waitForDone();
                    testing_support::drainPostedEvents();
                }
                // The permissions pane is placed under the sidebar's "Miscellaneous" entry, so the
                // section differs from the scene's name here.
                const QString section = scene == "Permissions" ? "Miscellaneous" : "Keyboard Shortcuts";
                window = std::make_unique<PaneInWindow>(env, section, [&]() -> QWidget* {
                    if (scene == "Permissions") return new PermissionsSettingsView(*permissionService);
                    KeyboardShortcutsView::Dependencies d;
                    d.defaults = env.defaults.get();
                    d.permissions = permissionService.get();
                    d.keyboardMonitor = [] { return nullptr; };
                    d.keyNames = [] { return KeyNames(false); };
                    return new KeyboardShortcutsView(d);
                }, &German::localize);
            }
        } else {
            processing = std::make_unique<ProcessingPaneRig>();
            ProcessingPaneRig& rig = *processing;
            if (scene == "Translation on") {
                rig.loadToneCatalogue();
                rig.env.defaults->set(TranslationSettingsView::kModeEnabledKey, true);
            }
            // Set explicitly, so the scene does not depend on the setting's default.
            if (scene == "Translation off") rig.env.defaults->set(TranslationSettingsView::kModeEnabledKey, false);
            if (scene == "Styles modes") rig.styles->setQuickStyleEnabled(true);  // with the modes' rows
            // Has to run before the next line and before the pane is built, since both dereference
            // the manager.
            if (scene.startsWith("Webhook")) rig.makeWebhookManager();
            if (scene == "Webhook on") rig.webhooks->setEnabled(true);
            // The first word names the section: "Webhook on" gives "Webhook".
            const QString section = scene.section(' ', 0, 0);
            window = std::make_unique<PaneInWindow>(rig.env, section, [&]() -> QWidget* {
                if (section == "Styles") {
                    // Chosen by the scene's last word: "Styles modes" opens the mode styles,
                    // "Styles apps" the app styles, and "Styles all" falls through to the full
                    // list.
                    const StylesTab tab = scene.endsWith("modes") ? StylesTab::modeStyles
                                          : scene.endsWith("apps") ? StylesTab::appStyles
                                                                   : StylesTab::allStyles;
                    auto* pane = new StylesSettingsView(rig.styles.get(), &workspace);
                    if (tab != StylesTab::allStyles) pane->segment(tab)->click();
                    return pane;
                }
                if (section == "Translation")
                    return new TranslationSettingsView(TranslationSettingsView::Dependencies{
                        rig.env.defaults.get(), rig.settings.get(), rig.tones.get(), rig.languageService.get(),
                        rig.styles.get(), &rig.notifications});
                return new WebhookSettingsView(*rig.webhooks);
            }, &German::localize);
        }
        QVERIFY(window->exposed);
        QVERIFY(window->view->currentPane());
        // Sections that slide in have arrived.
        for (int frame = 0; frame < 100; ++frame) {
            (ai ? ai->env : processing->env).clock.advance(20);
            // A hundred steps of 20 ms move the rig's clock on by two seconds; handling events
            // between steps lets each frame take effect before the next.
            QCoreApplication::processEvents();
        }
        window->showWhole();
        screen_shot::save(window->view.get(), "settings", "German" + picture);

        const QStringList shown = shownTexts(*window->view);
        // An empty pane would have nothing untranslated and pass, so a minimum of texts is
        // required first.
        QVERIFY(shown.size() > 5);
        const QStringList wrong = untranslated(shown, german.keys());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
        QStringList cut = screen_shot::problems(window->view.get(), {window->view->title()});
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));

        // Each key asked for is in every table the bundle has; a count by its plural forms.
        const QStringList languages = QDir(bundle()).entryList({QStringLiteral("*.lproj")}, QDir::Dirs);
        // The fixed count also catches a bundle that was not found, whose empty list would let the
        // loop below pass without checking anything. Adding a language means raising it here and
        // in everyTableHasTheKeysOfTheOthers().
        QCOMPARE(languages.size(), 6);
        QStringList missing;
        for (const QString& folder : languages) {
            // Cuts the six characters of ".lproj", so "de.lproj" gives "de".
            const Table t = table(folder.chopped(6));
            for (const QString& key : german.keys())
                if (t.value(key).isEmpty() && t.value(key + QStringLiteral(".other")).isEmpty())
                    missing << folder + QStringLiteral(": \"") + key + QLatin1Char('"');
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join("\n")));
    }

    // The hotkey capture window the Keyboard Shortcuts pane opens, by its title, texts and
    // the names its symbols give a screen reader.
    void hotkeyWindowShowsOnlyGerman() {
        German german;
        TestEnvironment env;
        HotkeySelectionWindow::Dependencies d;
        d.defaults = env.defaults.get();
        d.keyboardMonitor = [] { return nullptr; };
        d.keyNames = [] { return KeyNames(false); };
        // Stands in for pausing the program's shortcuts, as none are running in this test.
        d.pauseGlobalShortcuts = [](bool) {};
        d.isActive = [] { return true; };
        HotkeySelectionWindow window(d);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Two lists, because the checks differ: everything is judged for language, but only
        // painted is looked for in the picture.
        QStringList shown{window.windowTitle()}, painted;
        for (QWidget* w : window.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&window)) continue;
            if (auto* l = qobject_cast<QLabel*>(w)) painted << plain(l->text(), l->textFormat());
            if (auto* b = qobject_cast<QAbstractButton*>(w)) (b->isEnabled() ? painted : shown) << b->text();
            // These are spoken or shown on hover and not drawn in the window, so they stay out of
            // painted.
            shown << w->accessibleName() << w->toolTip();
        }
        // A disabled button is greyed on purpose: it is checked for its language, not its contrast.
        painted.removeAll(QString());
        // Merged only after the painted texts have been collected, which leaves painted itself
        // free of the unseen ones.
        shown << painted;
        shown.removeAll(QString());
        QVERIFY(shown.size() > 5);
        const QStringList wrong = untranslated(shown, german.keys());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
        screen_shot::save(&window, "settings", "GermanHotkeyWindow");
        const QStringList cut = screen_shot::problems(&window, painted);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
        QStringList missing;
        // Stricter than the pane test: a key that has only plural forms would be reported here.
        for (const QString& folder : QDir(bundle()).entryList({QStringLiteral("*.lproj")}, QDir::Dirs))
            for (const QString& key : german.keys())
                if (table(folder.chopped(6)).value(key).isEmpty()) missing << folder + QStringLiteral(": ") + key;
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join("\n")));
    }

    // The tables hold the same keys, so no language falls back to a raw key or to English;
    // a language with one plural form needs no ".one" entry.
    void everyTableHasTheKeysOfTheOthers() {
        const QStringList folders = QDir(bundle()).entryList({QStringLiteral("*.lproj")}, QDir::Dirs);
        QCOMPARE(folders.size(), 6);
        QHash<QString, Table> tables;
        QSet<QString> all;
        for (const QString& folder : folders) {
            const QString language = folder.chopped(6);
            tables.insert(language, table(language));
            // The union of all keys has to be complete before any table is compared with it, hence
            // two passes.
            for (auto it = tables[language].cbegin(); it != tables[language].cend(); ++it) all.insert(it.key());
        }
        QStringList missing;
        for (auto it = tables.cbegin(); it != tables.cend(); ++it)
            for (const QString& key : all) {
                const bool singular = key.endsWith(QStringLiteral(".one"));
                if (singular && LocalizationService::pluralCategory(it.key(), 1) == QStringLiteral("other")) continue;
                // An entry with an empty translation counts as missing, just like an absent one.
                if (it.value().value(key).isEmpty()) missing << it.key() + QStringLiteral(": \"") + key + QLatin1Char('"');
            }
        // A QHash has no fixed order, so sorting keeps the message the same from run to run.
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join("\n")));
    }

    // A key written twice gives one of its translations silently (the loader keeps the last):
    // each table names a key once.
    void noTableNamesAKeyTwice() {
        // Captures the key between the quotes at a line's start when an equals sign follows. An
        // escaped character is taken as a pair, so a quote written with a backslash does not end
        // the key.
        static const QRegularExpression entry(QStringLiteral("^\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\s*="));
        QStringList twice;
        for (const QString& folder : QDir(bundle()).entryList({QStringLiteral("*.lproj")}, QDir::Dirs)) {
            QFile file(bundle() + QLatin1Char('/') + folder + QStringLiteral("/Localizable.strings"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QSet<QString> seen;
            // Works on the raw lines, since a loaded table has already merged repeated keys.
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                const QRegularExpressionMatch m = entry.match(line);
                if (!m.hasMatch()) continue;
                // Every repeat is reported: a key written three times appears twice in the
                // message.
                if (seen.contains(m.captured(1))) twice << folder + QStringLiteral(": \"") + m.captured(1) + QLatin1Char('"');
                seen.insert(m.captured(1));
            }
            // Guards against a pattern or file format that matches too little, which would find no
            // repeats and pass.
            QVERIFY(seen.size() > 100);
        }
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join("\n")));
    }

    // The sidebar draws its rows in the interface language and keeps the panes' own names.
    void sidebarNamesFollowTheLanguage() {
        German german;
        ProcessingPaneRig rig;
        // A blank widget will do as the pane, since only the sidebar and the title are examined.
        PaneInWindow window(rig.env, "Webhook", [] { return new QWidget(); }, &German::localize);
        const Table de = table(QStringLiteral("de"));
        QStringList names, texts;
        for (const SettingsSidebar::Row& row : window.view->sidebar()->rows()) {
            names << row.name;
            texts << row.text;
            // The row's name doubles as its key in the table, so names have to stay the same in
            // every language.
            QCOMPARE(row.text, de.value(row.name));
        }
        QVERIFY(names.contains("Webhook") && names.contains("Account"));
        QVERIFY(texts.contains("Konto"));
        QCOMPARE(window.view->title(), QString("Webhook"));
        // Panes are selected by name, not by the text drawn: "Translation" works although the row
        // reads "Übersetzung".
        window.view->setSelectedSidebarItem("Translation");
        QCOMPARE(window.view->selectedSidebarItem(), QString("Translation"));
        QCOMPARE(window.view->title(), QString("Übersetzung"));

        // Back to English while the window is open: rows and title follow, the names stay.
        german.service().setCurrentLanguage(QStringLiteral("en"));
        // The window listens on its own notification centre, so the test posts the change there
        // itself.
        window.notifications.post(LocalizationService::kChangedNotification);
        QCOMPARE(window.view->title(), QString("Translation"));
        QStringList shownNow, namesNow;
        for (const SettingsSidebar::Row& row : window.view->sidebar()->rows()) {
            shownNow << row.text;
            namesNow << row.name;
        }
        QCOMPARE(namesNow, names);
        // In English the drawn texts equal the names, so the same list serves for both
        // comparisons.
        QCOMPARE(shownNow, names);

        // Every language's names fit their rows, in the selected row's heavier font too.
        const QFontMetrics metrics(Typography::font(13, Typography::FontWeight::medium));
        // The first row's text width stands for that of all rows.
        const SettingsSidebar::Row first = window.view->sidebar()->rows().first();
        QStringList cut;
        for (const QString& folder : QDir(bundle()).entryList({QStringLiteral("*.lproj")}, QDir::Dirs)) {
            const Table t = table(folder.chopped(6));
            for (const QString& name : names)
                if (metrics.horizontalAdvance(t.value(name)) > first.textRect.width())
                    cut << folder + QStringLiteral(": ") + t.value(name);
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }
};

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
WT_TEST(TestPaneLanguage)
#include "TestPaneLanguage.moc"
