/*
 * Runs the notification service through a table of stored settings and checks what it asks to have
 * shown. For each row the settings are written first, one show method is called, and the emitted
 * request is compared by title, text and action. Nothing may be emitted during the call itself;
 * the signal is looked for again once posted events have been drained. Rows that expect
 * suppression also name the log line that tells which switch stopped the request.
 */
#include "notify/NotificationService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

// Which result notifications are asked for, with what title and action.
class TestNotificationService : public QObject {
    Q_OBJECT
    using Entry = void (NotificationService::*)(const QString&);

    // Turns the row's kind into a pointer to the show method, so one test body serves all five. A
    // name that matches none of the comparisons ends at screen intelligence; the "screen" rows
    // rely on that, so a new kind needs its own comparison here.
    static Entry entry(const QString& name) {
        if (name == "transcription") return &NotificationService::showTranscriptionNotification;
        if (name == "processing") return &NotificationService::showProcessingNotification;
        if (name == "translation") return &NotificationService::showTranslationNotification;
        if (name == "action") return &NotificationService::showActionNotification;
        return &NotificationService::showScreenIntelligenceNotification;
    }

private slots:
    // Qt Test calls this first and then runs showsOrSuppresses once per row. The column names have
    // to match the QFETCH names there, and the values in a row follow the column order.
    void showsOrSuppresses_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QStringList>("shown");  // title, text, action; empty: nothing
        QTest::addColumn<QString>("log");
        const QVariantMap on{{"CustomNotificationsEnabled", true}};
        // Works on a copy of `on`, so rows do not affect each other. For example,
        // with("ProcessingNotificationsEnabled", false) gives two entries: the global switch true
        // and processing false.
        auto with = [on](const char* key, const QVariant& v) {
            QVariantMap m = on;
            m.insert(QString::fromLatin1(key), v);
            return m;
        };
        const QString global = "🔕 Custom notifications disabled globally. Showing nothing.";
        const QString suppressed = "🔕 Notification suppressed - disabled in Settings > Notifications";

        QTest::newRow("transcription") << "transcription" << on
                                       << QStringList{"Transcription Complete", "a text", "Copy Again"} << "";
        QTest::newRow("processing") << "processing" << on << QStringList{"Smart Dictation", "a text", "Copy Result"}
                                    << "";
        QTest::newRow("translation") << "translation" << on
                                     << QStringList{"Translation Complete", "a text", "Copy Translation"} << "";
        QTest::newRow("action has no button") << "action" << on << QStringList{"Action Complete", "a text", ""} << "";
        QTest::newRow("screen intelligence") << "screen" << on << QStringList{"Intelligence", "a text", ""} << "";
        // The defaults differ: an absent global switch counts as off, while an absent kind switch
        // counts as on, as the rows above show.
        QTest::newRow("global switch absent: nothing") << "transcription" << QVariantMap{} << QStringList{} << global;
        QTest::newRow("global switch off: nothing")
            << "action" << QVariantMap{{"CustomNotificationsEnabled", false}} << QStringList{} << global;
        QTest::newRow("processing switched off") << "processing" << with("ProcessingNotificationsEnabled", false)
                                                 << QStringList{} << suppressed;
        QTest::newRow("translation switched off") << "translation" << with("TranslationNotificationsEnabled", false)
                                                  << QStringList{} << suppressed;
        QTest::newRow("action switched off")
            << "action" << with("ActionNotificationsEnabled", false) << QStringList{} << suppressed;
        QTest::newRow("screen intelligence switched off")
            << "screen" << with("ScreenIntelligenceNotificationsEnabled", false) << QStringList{} << suppressed;
        // Both switches would stop this one, since the global key is absent too. Only the log line
        // reveals which was asked first.
        QTest::newRow("the kind's switch is asked before the global one")
            << "action" << QVariantMap{{"ActionNotificationsEnabled", false}} << QStringList{} << suppressed;
        // The text "no" is not read as false; a value that is no boolean leaves the kind on.
        QTest::newRow("a switch holding text counts as on")
            << "processing" << with("ProcessingNotificationsEnabled", "no")
            << QStringList{"Smart Dictation", "a text", "Copy Result"} << "";
        QTest::newRow("another kind's switch does not matter")
            << "transcription" << with("ProcessingNotificationsEnabled", false)
            << QStringList{"Transcription Complete", "a text", "Copy Again"} << "";
    }
    void showsOrSuppresses() {
        QFETCH(QString, kind);
        QFETCH(QVariantMap, settings);
        QFETCH(QStringList, shown);
        QFETCH(QString, log);
        TestEnvironment env;
        LogCapture logs;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) env.defaults->set(it.key(), it.value());
        NotificationService service(env.defaults.get());
        // The spy has to be connected before the call, since it records only what is emitted after
        // it exists.
        QSignalSpy spy(&service, &NotificationService::notificationRequested);
        (service.*entry(kind))(QStringLiteral("a text"));
        QCOMPARE(spy.size(), 0);  // shown from a later turn of the main loop
        QVERIFY(testing_support::drainPostedEvents());
        if (shown.isEmpty()) {
            QCOMPARE(spy.size(), 0);
        } else {
            QCOMPARE(spy.size(), 1);
            // The inner parentheses keep the commas of the braced list from splitting the macro's
            // arguments. A missing action compares as an empty string.
            QCOMPARE((QStringList{spy[0][0].toString(), spy[0][1].toString(), spy[0][2].toString()}), shown);
        }
        // An empty log column means that the log is not checked, not that it must be empty.
        if (!log.isEmpty()) QVERIFY2(logs.contains(log), qPrintable(logs.lines().join('\n')));
    }
};

WT_TEST(TestNotificationService)
#include "TestNotificationService.moc"
