// The Speech and Offline Transcription panes under the German interface: every text on
// screen is the German one, and every key asked for has an entry in each table.
#include "CloudVoiceRig.h"
#include "SpeechFakes.h"
#include "app/LocalizationService.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "catalogs/LanguageMapper.h"
#include "platform/Defaults.h"
#include "speech/OfflineSettingsView.h"
#include "speech/SpeechSettingsView.h"
#include "speech/SpeechSynthesisService.h"
#include "support/GermanInterface.h"
#include "support/EventDrain.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
using testing_support::German;
using Table = testing_support::StringsTable;

Table table(const QString& language) { return testing_support::stringsTable(language); }

// Names and data that read the same in German: products, the stand-in voices and models,
// the language catalogue's own names.
bool exempt(const QString& text) {
    // These must match the whole text on screen; a longer sentence that merely contains one of
    // them is still checked.
    static const QSet<QString> names{"ElevenLabs", "elevenlabs.io", "joe (en-US)", "Aria", "English", "German",
                                     "Eleven Multilingual v2"};
    // Matches text without a single letter in any script, such as numbers and symbols, which has
    // nothing to translate.
    static const QRegularExpression noWords(QStringLiteral("^[^\\p{L}]*$"));
    // The vendor's last exchange, a timestamped record kept as it came.
    static const QRegularExpression record(QStringLiteral("^\\[[^]]+\\] Status: "));
    return names.contains(text) || noWords.match(text).hasMatch() || record.match(text).hasMatch();
}

// Collects what a user can read or have read out, including tooltips and accessible names that are
// not painted. The type checks are independent, since one widget can contribute several texts.
QStringList shownTexts(QWidget& root) {
    QStringList out;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the root did, so blocks hidden for the
        // current scene are skipped.
        if (!w->isVisibleTo(&root)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) out << g->title();
        // A placeholder is on screen only while the field is empty; typed text is the user's own
        // and is not collected.
        if (auto* f = qobject_cast<QLineEdit*>(w); f && f->text().isEmpty()) out << f->placeholderText();
        if (auto* c = qobject_cast<QComboBox*>(w)) out << c->currentText();
        out << w->toolTip() << w->accessibleName();
    }
    QStringList texts;
    for (const QString& t : out)
        if (!t.trimmed().isEmpty()) texts << t.trimmed();
    texts.removeDuplicates();
    return texts;
}

// Empty when every text shown is a German entry, or one with its %1 filled in.
QStringList untranslated(const QStringList& shown, const QSet<QString>& keys) {
    const Table de = table(QStringLiteral("de"));
    QSet<QString> english;
    QList<QRegularExpression> german;
    for (const QString& key : keys)
        for (const QString& entry : {key, key + QStringLiteral(".one"), key + QStringLiteral(".other")}) {
            const QString g = de.value(entry);
            if (g.isEmpty()) continue;
            // An entry that reads the same in both languages is not listed as English, or a
            // correct text would be reported.
            if (g != key) english << key;
            // The entry is split at its placeholders before the pieces are escaped, because
            // escaping would put a backslash before the percent sign and spoil the split. An entry
            // "%1 Stimmen" becomes the pattern "^.+ Stimmen$".
            QStringList pieces = g.split(QRegularExpression(QStringLiteral("%\\d")));
            for (QString& piece : pieces) piece = QRegularExpression::escape(piece);
            german << QRegularExpression(QLatin1Char('^') + pieces.join(QStringLiteral(".+")) + QLatin1Char('$'));
        }
    QStringList wrong;
    for (const QString& text : shown) {
        if (exempt(text)) continue;
        // The English check comes first, because an entry that is little more than a placeholder
        // gives a pattern wide enough to match an English text too.
        if (english.contains(text)) {
            wrong << QStringLiteral("English: \"%1\"").arg(text);
            continue;
        }
        if (std::none_of(german.cbegin(), german.cend(), [&](const auto& g) { return g.match(text).hasMatch(); }))
            wrong << QStringLiteral("not from the table: \"%1\"").arg(text);
    }
    return wrong;
}

// Looks up every key in each language folder, not only the German one. A key counts as present
// when it has a plain entry or an .other form.
QStringList missingFromTables(const QSet<QString>& keys) {
    QStringList missing;
    const QStringList folders = QDir(ResourceBundle::moduleBundle()).entryList({QStringLiteral("*.lproj")}, QDir::Dirs);
    for (const QString& folder : folders) {
        // Removes the six characters of ".lproj", so "de.lproj" gives "de".
        const Table t = table(folder.chopped(6));
        for (const QString& key : keys)
            if (t.value(key).isEmpty() && t.value(key + QStringLiteral(".other")).isEmpty())
                missing << folder + QStringLiteral(": \"") + key + QLatin1Char('"');
    }
    // With no folders found the loops above would report nothing, so the number of tables is
    // checked as well. A new language needs a new number here.
    if (folders.size() != 6) missing << QStringLiteral("%1 tables").arg(folders.size());
    return missing;
}

// Adds the speech service and its fakes to the cloud rig. The base is built first, so its client
// and settings exist when the constructor passes them on. The service is given pointers to the
// fakes, so it is declared last: it is then destroyed before them.
struct SpeechRig : CloudVoiceRig {
    SpeechRig() {
        // Voices in two English variants and one in German, while the language given below lists
        // only the English locales.
        voice.list = {{"en-US/joe", "joe", "en-US"}, {"en-GB/kate", "kate", "en-GB"}, {"de-DE/anna", "anna", "de-DE"}};
        speech = std::make_unique<SpeechSynthesisService>(SpeechSynthesisService::Dependencies{
            &voice, env.defaults.get(), &env.secrets, client.get(), players.opener(), [] {
                LanguageMapper::Language english;
                english.appleLocales = {"en-US", "en-GB"};
                english.primaryLocale = QStringLiteral("en-US");
                return english;
            }});
    }
    VoiceListSynthesizer voice;
    AudioPlayers players;
    FakeWorkspace workspace;
    std::unique_ptr<SpeechSynthesisService> speech;
};
}  // namespace

class TestSpeechPaneLanguage : public QObject {
    Q_OBJECT
private slots:
    // The scene names steer the test: it looks for "Speech" at the start, "cloud" inside, and
    // "fetched" or "ready" at the end. Renaming a row can therefore change what is set up.
    void panesShowOnlyGerman_data() {
        QTest::addColumn<QString>("scene");
        for (const char* s : {"Speech system voice", "Speech cloud voice", "Speech cloud fetched", "Offline ready",
                              "Offline missing"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    void panesShowOnlyGerman() {
        QFETCH(QString, scene);
        // Must exist before a pane is built, since the panes ask for their texts while they are
        // being constructed. It also collects the keys that were asked for, which the checks at
        // the end rely on.
        German german;
        std::unique_ptr<QWidget> pane;
        std::unique_ptr<SpeechRig> speech;
        TestEnvironment offlineEnv;
        FakeSpeechRecognizer recognizer;  // serves en-US
        LanguageMapper mapper(*offlineEnv.defaults, nullptr, &recognizer);
        FakeWorkspace workspace;
        if (scene.startsWith("Speech")) {
            speech = std::make_unique<SpeechRig>();
            QVERIFY(speech->started);
            if (scene.contains("cloud")) {
                // The engine is set before the view is created, so the pane opens with the cloud
                // engine already chosen.
                speech->env.defaults->set(SpeechSynthesisService::kEngineKey, QStringLiteral("elevenlabs"));
                speech->env.defaults->set(ElevenLabsService::kLastResponseKey, QStringLiteral("{}"));
            }
            auto* view = new SpeechSettingsView(SpeechSettingsView::Dependencies{
                speech->env.defaults.get(), &speech->env.secrets, speech->client.get(), speech->speech.get(),
                &speech->env.clock, &speech->workspace});
            pane.reset(view);
            if (scene.endsWith("fetched")) {
                // The view has to be shown before the click, because isVisible on the success
                // label is true only when its window is visible too.
                view->show();
                QTRY_VERIFY(view->cloudBlock()->fetchButton()->isEnabled());
                view->cloudBlock()->fetchButton()->click();
                QTRY_VERIFY(view->cloudBlock()->successLabel()->isVisible());
            }
            pane->resize(620, 1100);
        } else {
            offlineEnv.defaults->set(OfflineSettingsView::kEnabledKey, true);
            // The recogniser serves only en-US, so choosing English gives the ready state and
            // choosing German the missing one.
            offlineEnv.defaults->set("SelectedLanguage", scene.endsWith("ready") ? "English" : "German");
            pane = std::make_unique<OfflineSettingsView>(OfflineSettingsView::Dependencies{
                offlineEnv.defaults.get(), &mapper, &recognizer, &workspace, QStringLiteral("en-US")});
            pane->resize(600, 720);
        }
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        // Lets posted layout and text updates finish, so that the picture and the collected texts
        // show the settled pane.
        QVERIFY(testing_support::drainPostedEvents());
        // QString::remove changes the string it is called on, so a copy is used and the scene
        // keeps its blanks.
        QString picture = scene;
        screen_shot::save(pane.get(), "speech", "German" + picture.remove(' '));

        const QStringList shown = shownTexts(*pane);
        // A pane that showed almost nothing would pass the translation check with an empty list;
        // this makes sure there is something to check.
        QVERIFY(shown.size() > 5);
        const QStringList wrong = untranslated(shown, german.keys());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
        QStringList words;
        // Only labels that stay on one line are handed to the layout check. Wrapped labels break
        // their text over several lines, and exempt texts are data.
        for (auto* l : pane->findChildren<QLabel*>())
            if (l->isVisibleTo(pane.get()) && !exempt(l->text()) && l->wordWrap() == false) words << l->text();
        const QStringList cut = screen_shot::problems(pane.get(), words);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
        // Covers only the keys this scene asked for, which is why the scenes together need to
        // reach the different states of the panes.
        const QStringList missing = missingFromTables(german.keys());
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join("\n")));
    }
};

WT_TEST(TestSpeechPaneLanguage)
#include "TestSpeechPaneLanguage.moc"
