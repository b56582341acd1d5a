// The History pane, its alerts and the history window in the German interface, in each
// state a user reaches: no English text anywhere.
#include "../transcription/NetRig.h"
#include "HistoryPaneRig.h"

#include "history/HistoryViewParts.h"
#include "history/HistoryWindowController.h"
#include "history/TranscriptionItemView.h"
#include "support/EnglishTexts.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

using Entry = HistoryPaneRig::Entry;

namespace {
// The locale's own month names, which dates show.
QStringList monthNames() {
    // A default-constructed QLocale follows QLocale::setDefault, so the names are German only
    // because initTestCase ran first. Each month gives its short and its full form, 24 strings in
    // all.
    QStringList names;
    for (int m = 1; m <= 12; ++m) names << QLocale().monthName(m, QLocale::ShortFormat) << QLocale().monthName(m);
    return names;
}

// 320 records: the newest with its context and processed text, every tenth failed once retried.
QList<Entry> seeded(QStringList& data) {
    // The records are returned, and the strings they bring with them are appended to data, which
    // the tests hand to englishTexts beside the texts on screen. A new English value in a record
    // has to be added to data too.
    QList<Entry> entries;
    for (int i = 1; i <= 320; ++i) {
        Entry e{QString("U%1").arg(i), QString("entry %1").arg(i), 2, "Transcription", 5.0 * i};
        if (i == 1) {
            e.context = "context of the first";
            e.processed = "processed first";
        }
        // This hits 3, 13, 23 and so on up to 313, which makes 32 failed records. U3 is the first
        // of them, and windowShowsOnlyGerman selects it by that uid.
        if (i % 10 == 3) e.status = "Failed";
        data << e.uid << e.text;
        entries << e;
    }
    data << "context of the first" << "processed first" << "English" << monthNames();
    return entries;
}

QStringList alertTexts(const AlertRequest& alert) { return QStringList{alert.title, alert.text} + alert.buttons; }
}  // namespace

class TestHistoryLanguage : public QObject {
    Q_OBJECT
private slots:
    // The default locale holds for the whole process, so cleanupTestCase puts the system's back
    // for the test classes that run afterwards.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void paneShowsOnlyGerman_data() {
        QTest::addColumn<QString>("scene");
        for (const char* scene : {"full", "full expanded", "empty", "search without results", "clear all alert",
                                  "delete alert", "unreadable records"})
            QTest::newRow(scene) << scene;
    }
    void paneShowsOnlyGerman() {
        QFETCH(QString, scene);
        testing_support::German german;
        HistoryPaneRig rig;
        QStringList data;
        if (scene == "unreadable records") {
            // A plain string is no list of records, so the load puts it aside. The notice then
            // names the settings file and the key it was kept under, and both go into data because
            // they are not translated.
            rig.env.defaults->set("TranscriptionHistory", QStringLiteral("not a list"));
            rig.openLoaded();
            data << QDir::toNativeSeparators(rig.env.defaults->filePath()) << TranscriptionHistoryManager::kUnreadableKey;
        } else {
            rig.load(scene == "empty" ? QList<Entry>{} : seeded(data));
        }
        HistorySettingsView& pane = rig.shownPane({600, 700});
        QStringList shown;
        if (scene == "full expanded") {
            pane.toggleExpand(rig.item("U1")->id);
            rig.settle();
        }
        if (scene == "search without results") {
            pane.searchField()->setText("zzzz");
            // The search waits for its debounce on the rig's clock, so the typed text filters
            // nothing until that clock moves.
            rig.env.clock.advance(1000);
            rig.settle();
        }
        if (scene == "clear all alert" || scene == "delete alert") {
            // Answer 1 is the second button, Cancel, so the records stay and the pane behind the
            // alert is checked with its full list.
            rig.alerts.answers.push_back(1);
            if (scene == "clear all alert") pane.clearAllButton()->click();
            else rig.row("U1")->deleteButton()->click();
            QCOMPARE(rig.alerts.shown.size(), 1);
            shown << alertTexts(rig.alerts.shown.first());
        }
        shown << testing_support::shownTexts(&pane);
        // An empty or nearly empty list of texts would pass the language check without proving
        // anything.
        QVERIFY(shown.size() > 3);
        const QStringList english = testing_support::englishTexts(shown, data);
        QVERIFY2(english.isEmpty(), qPrintable(english.join("\n")));
    }

    void windowShowsOnlyGerman_data() {
        QTest::addColumn<QString>("scene");
        for (const char* scene : {"nothing selected", "completed selected", "failed selected", "empty", "clear all alert"})
            QTest::newRow(scene) << scene;
    }
    void windowShowsOnlyGerman() {
        QFETCH(QString, scene);
        testing_support::German german;
        NetRig net;
        HistoryPaneRig rig;
        QStringList data;
        QList<Entry> entries = scene == "empty" ? QList<Entry>{} : seeded(data);
        rig.load(entries);
        HistoryView::Dependencies d;
        d.history = rig.manager.get();
        d.transcription = &net.client();
        d.alerts = &rig.alerts;
        d.pasteboard = &rig.pasteboard;
        d.notifications = &rig.notifications;
        d.clock = &rig.env.clock;
        // The window is declared after the rigs whose objects it points to, so it is destroyed
        // before them.
        HistoryWindow window(d);
        window.resize(1000, 650);
        window.show();
        QApplication::processEvents();
        if (scene == "completed selected") window.view()->select(rig.item("U1")->id);
        if (scene == "failed selected") window.view()->select(rig.item("U3")->id);
        QStringList shown;
        if (scene == "clear all alert") {
            rig.alerts.answers.push_back(1);
            window.view()->clearAllButton()->click();
            QCOMPARE(rig.alerts.shown.size(), 1);
            shown << alertTexts(rig.alerts.shown.first());
        }
        // The selection and the alert may leave events behind; they are handled before the texts
        // are collected.
        QApplication::processEvents();
        shown << testing_support::shownTexts(&window);
        QVERIFY(shown.size() > 3);
        const QStringList english = testing_support::englishTexts(shown, data);
        QVERIFY2(english.isEmpty(), qPrintable(english.join("\n")));
    }
};

WT_TEST(TestHistoryLanguage)
#include "TestHistoryLanguage.moc"
