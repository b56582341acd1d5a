/*
 * Feeds replies to a ResponseProcessor inside a ResponseRig and compares what reached the user, in
 * order, with what their mode calls for. Modes lead to a paste with optional speech and a
 * notification, to an action, or to a screen search, while placeholders lead nowhere. Tables hold
 * the cases: each row sets settings, dictionary and action outcome before process() is called, and
 * settle() has to run before the events are compared because part of the delivery is queued. Two
 * more tests cover a custom route that takes the place of the delivery and the list of pasteable
 * modes.
 */
#include "delivery/ResponseRig.h"
#include "support/TestRegistry.h"

#include <QTest>

// Which road a result takes and what reaches the user on it.
class TestResponseProcessor : public QObject {
    Q_OBJECT
    using Kind = ResponseProcessor::ActionResult::Kind;

private slots:
    void routesByMode_data() {
        QTest::addColumn<QVariant>("mode");  // invalid: the reply has no mode
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("dictionary");  // "", "empties" or "fixes teh"
        // Stored as an int, since the enum is not registered with QTest; the test casts it back.
        QTest::addColumn<int>("actionKind");
        // The complete list in order, so an extra event fails the row as much as a missing one.
        QTest::addColumn<QStringList>("events");
        // Only lines that must occur; others may appear beside them.
        QTest::addColumn<QStringList>("logs");

        const QVariantMap none;
        // Used in rows that expect silence, so that the silence comes from the mode and not from a
        // setting that is off.
        const QVariantMap allSpoken{{"speakTranscription", true}, {"speakProcessing", true}, {"speakTranslation", true}};
        const QVariantMap transcriptionSpoken{{"speakTranscription", true}};
        const QString transcribed = "notify Transcription Complete|hello|Copy Again";
        const int noAction = int(Kind::none);

        // The log names the mode 'transcription' although the reply carried none, so the default
        // is applied before anything is logged.
        QTest::newRow("no mode is a spoken transcription, spoken before the paste")
            << QVariant() << "hello" << transcriptionSpoken << "" << noAction
            << QStringList{"speak hello", "paste hello", "mark", transcribed}
            << QStringList{"🤖 ResponseProcessor: Processing response in mode 'transcription' (Cursor Prefix: false)",
                           "📋 ResponseProcessor: Pasting text for mode 'transcription'"};
        QTest::newRow("speech setting absent counts as off")
            << QVariant("transcription") << "hello" << none << "" << noAction
            << QStringList{"paste hello", "mark", transcribed} << QStringList{};
        QTest::newRow("transcribe is a transcription")
            << QVariant("transcribe") << "hello" << transcriptionSpoken << "" << noAction
            << QStringList{"speak hello", "paste hello", "mark", transcribed} << QStringList{};
        // The mode is compared without regard to case, and the log shows it in lower case.
        QTest::newRow("Translation in capitals consults speakTranslation")
            << QVariant("Translation") << "hola" << QVariantMap{{"speakTranslation", true}} << "" << noAction
            << QStringList{"speak hola", "paste hola", "mark", "notify Translation Complete|hola|Copy Translation"}
            << QStringList{"📋 ResponseProcessor: Pasting text for mode 'translation'"};
        // Each setting speaks for its own kind of text: with only speakTranscription on, a
        // translation stays silent.
        QTest::newRow("translation ignores speakTranscription")
            << QVariant("translation") << "hola" << transcriptionSpoken << "" << noAction
            << QStringList{"paste hola", "mark", "notify Translation Complete|hola|Copy Translation"} << QStringList{};
        QTest::newRow("processing consults speakProcessing")
            << QVariant("processing") << "done" << QVariantMap{{"speakProcessing", true}} << "" << noAction
            << QStringList{"speak done", "paste done", "mark", "notify Smart Dictation|done|Copy Result"}
            << QStringList{};
        // Shares its notification with processing but not its speech, even with all three settings
        // on.
        QTest::newRow("detect_intent is never spoken")
            << QVariant("detect_intent") << "done" << allSpoken << "" << noAction
            << QStringList{"paste done", "mark", "notify Smart Dictation|done|Copy Result"} << QStringList{};
        QTest::newRow("smart_dictation is never spoken")
            << QVariant("SMART_DICTATION") << "done" << allSpoken << "" << noAction
            << QStringList{"paste done", "mark", "notify Smart Dictation|done|Copy Result"} << QStringList{};
        // Still delivered although isPasteableMode() is false for "search": an unknown mode must
        // not lose the user's text. Two warnings are expected, one for the paste and one for the
        // choice of notification.
        QTest::newRow("an unknown mode is pasted, unspoken, as a transcription")
            << QVariant("search") << "hello" << allSpoken << "" << noAction
            << QStringList{"paste hello", "mark", transcribed}
            << QStringList{"⚠️ ResponseProcessor: Unknown mode 'search', defaulting to paste",
                           "⚠️ ResponseProcessor: Unknown pasteable mode 'search', defaulting to Transcription "
                           "notification"};
        // The same corrected text must show up in all three places, so the dictionary runs once,
        // ahead of them.
        QTest::newRow("the dictionary applies before speech, paste and notification")
            << QVariant("transcription") << "teh end" << transcriptionSpoken << "fixes teh" << noAction
            << QStringList{"speak the end", "paste the end", "mark",
                           "notify Transcription Complete|the end|Copy Again"}
            << QStringList{};
        // The message itself is not empty; the check for empty text therefore has to come after
        // the dictionary.
        QTest::newRow("a text the dictionary empties is dropped")
            << QVariant() << "um" << allSpoken << "empties" << noAction << QStringList{}
            << QStringList{"⚠️ ResponseProcessor: Empty text for mode 'transcription', skipping paste"};
        // The text is neither trimmed nor dropped: "paste " plus three spaces gives the four
        // spaces expected here.
        QTest::newRow("a text of spaces is not empty")
            << QVariant() << "   " << none << "" << noAction
            << QStringList{"paste    ", "mark", "notify Transcription Complete|   |Copy Again"} << QStringList{};
        // The part after the prefix is split at commas, trimmed, and rid of empty pieces: " Save",
        // " " and " Cancel " leave Save and Cancel. Speech is on in all settings, yet nothing is
        // spoken either.
        QTest::newRow("CURSOR: in a transcription goes to the screen, not the paste")
            << QVariant("transcription") << "CURSOR: Save, , Cancel " << allSpoken << "" << noAction
            << QStringList{}
            << QStringList{"🤖 ResponseProcessor: Processing response in mode 'transcription' (Cursor Prefix: true)",
                           "🔍 ResponseProcessor: Extracted keywords: [\"Save\", \"Cancel\"]"};
        // Unlike the mode names, the prefix is matched with its case, so ordinary dictation that
        // starts with "cursor:" is kept.
        QTest::newRow("a lower-case cursor: prefix is pasted")
            << QVariant("transcription") << "cursor: x" << none << "" << noAction
            << QStringList{"paste cursor: x", "mark", "notify Transcription Complete|cursor: x|Copy Again"}
            << QStringList{};
        // The dictionary here would empty any text, so the row passes only if the action gets the
        // raw message. The notification ends in "|" because its action label is empty.
        QTest::newRow("an unmatched action shows its raw text, without the dictionary")
            << QVariant("Action") << "open mail" << allSpoken << "empties" << noAction
            << QStringList{"action open mail", "success sound", "notify Action Complete|open mail|"}
            << QStringList{"⚡ ResponseProcessor: Action mode detected. Text: 'open mail'",
                           "   (Skipping paste for Action mode)",
                           "⚠️ ResponseProcessor: ActionService returned .none for action string"};
        // Neither a success sound nor a notification from the processor, unlike the row above
        // where no action matched.
        QTest::newRow("an executed action reports on its own")
            << QVariant("action") << "open mail" << none << "" << int(Kind::executed)
            << QStringList{"action open mail"} << QStringList{};
        // Nothing ran: the dictation itself succeeded. An action that ran plays its own outcome.
        QTest::newRow("a disabled action reports on its own")
            << QVariant("action") << "open mail" << none << "" << int(Kind::disabled)
            << QStringList{"action open mail", "success sound"} << QStringList{};
    }
    void routesByMode() {
        QFETCH(QVariant, mode);
        QFETCH(QString, message);
        QFETCH(QVariantMap, settings);
        QFETCH(QString, dictionary);
        QFETCH(int, actionKind);
        QFETCH(QStringList, events);
        QFETCH(QStringList, logs);

        ResponseRig rig;
        // Settings, dictionary and action result are all in place before process() runs, because
        // it consults them on the way.
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) rig.env.defaults->set(it.key(), it.value());
        // An empty name leaves the rig's dictionary unset, so the text passes unchanged. The
        // second lambda takes its text by value because replace() works in place.
        if (dictionary == QLatin1String("empties"))
            rig.dictionary = [](const QString&) { return QString(); };
        else if (dictionary == QLatin1String("fixes teh"))
            rig.dictionary = [](QString t) { return t.replace(QStringLiteral("teh"), QStringLiteral("the")); };
        rig.actionResult.kind = Kind(actionKind);

        // An invalid QVariant becomes a reply without a mode; a valid one is passed on even if its
        // string is empty.
        rig.processor->process(reply(message, mode.isValid() ? std::optional(mode.toString()) : std::nullopt));
        // Notifications and the screen search are queued; comparing earlier could miss them, or
        // miss an event that should not have come.
        rig.settle();

        QCOMPARE(rig.events, events);
        for (const QString& line : logs) QVERIFY2(rig.logs.contains(line), qPrintable(rig.logs.lines().join('\n')));
    }

    // Placeholders stand for a text that is not there: nothing may reach the user.
    void placeholdersAreNeverDelivered_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("log");
        const QString pendingLog = "⏳ ResponseProcessor: Result still pending (status 'Queued'), nothing delivered";
        const QString privacyLog = "🔒 ResponseProcessor: Privacy mode result carries no text, nothing delivered";
        QTest::newRow("pending transcription") << "transcription" << "[Processing...]" << true << pendingLog;
        QTest::newRow("pending action") << "action" << "[Processing...]" << true << pendingLog;
        // The text looks like a real result, so the flag by itself must hold it back.
        QTest::newRow("pending flag alone") << "transcription" << "partial" << true << pendingLog;
        // Here the flag is off, so the processor has to recognise the placeholder by its text.
        QTest::newRow("privacy placeholder") << "processing" << "[Privacy Mode - Text Not Stored]" << false
                                             << privacyLog;
        // An action must not be started with the placeholder as its command.
        QTest::newRow("privacy placeholder in action mode") << "action" << "[Privacy Mode - Text Not Stored]"
                                                            << false << privacyLog;
    }
    void placeholdersAreNeverDelivered() {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(bool, pending);
        QFETCH(QString, log);
        ResponseRig rig;
        // Speech is on for every kind of text, so a placeholder that slipped through would also be
        // heard.
        for (const char* key : {"speakTranscription", "speakProcessing", "speakTranslation"})
            rig.env.defaults->set(QString::fromLatin1(key), true);
        TranscriptionResponse r = reply(message, mode);
        r.isPending = pending;
        // The status appears in the expected log line, so it must be the same word as there.
        if (pending) r.status = QStringLiteral("Queued");
        rig.processor->process(r);
        rig.settle();
        QCOMPARE(rig.events, QStringList{});
        QVERIFY2(rig.logs.contains(log), qPrintable(rig.logs.lines().join('\n')));
    }

    void aRouteReplacesTheDelivery() {
        ResponseRig rig;
        QSignalSpy processed(rig.processor.get(), &ResponseProcessor::processed);
        QList<TranscriptionResponse> routed;
        // The route stores a copy of the reply in a local list; it is taken out again below,
        // before the list goes out of scope.
        rig.processor->setRoute([&](const TranscriptionResponse& r) { routed << r; });
        rig.processor->process(reply(QStringLiteral("hello")));
        rig.settle();
        QCOMPARE(routed.size(), 1);
        QCOMPARE(routed.first().message, QStringLiteral("hello"));
        // With a route set, the reply goes there and nowhere else: no paste, no notification.
        QCOMPARE(rig.events, QStringList{});
        // The signal is sent all the same, so listeners learn of a routed reply too.
        QCOMPARE(processed.size(), 1);

        // An empty route brings back the normal delivery.
        rig.processor->setRoute(nullptr);
        rig.processor->process(reply(QStringLiteral("again")));
        rig.settle();
        // The spy keeps counting from the start: one signal for the routed reply and one for this
        // one.
        QCOMPARE(processed.size(), 2);
        QVERIFY(rig.events.contains(QStringLiteral("paste again")));
    }

    void pasteableModes_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("pasteable");
        for (const char* m : {"transcription", "transcribe", "translation", "processing", "detect_intent",
                              "smart_dictation", "Smart_Dictation"})
            QTest::newRow(m) << m << true;
        // Spaces are not trimmed, so " transcription" is no known mode. The row for the empty mode
        // needs a name of its own, hence "empty".
        for (const char* m : {"action", "cursor", "screen_intelligence", "search", "", " transcription"})
            QTest::newRow(*m ? m : "empty") << m << false;
    }
    void pasteableModes() {
        QFETCH(QString, mode);
        QFETCH(bool, pasteable);
        QCOMPARE(ResponseProcessor::isPasteableMode(mode), pasteable);
    }
};

WT_TEST(TestResponseProcessor)
#include "TestResponseProcessor.moc"
