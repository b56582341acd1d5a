/*
 * Exercises the translation settings pane: its mode switch, its language, tone and style menus,
 * and its two quality switches. A change is followed from the control to the stored key, the log
 * line and the body posted to a local service, and the other way from stored keys and a
 * notification back to the controls. The rig has to be settled before requests are counted, since
 * pushes leave later than the click that caused them. Further tests cover the order of the menu
 * entries, stored values without an entry, the loading and error states of the tones, and the
 * contrast of highlighted rows.
 */
#include "ProcessingPaneRig.h"
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"
#include "settings/TranslationPaneParts.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {
// Looks for the value kept with each entry and not for its visible text, so "formal" finds the
// entry shown as "Formal". A value that is not there gives -1, which choose() refuses.
int indexOf(QComboBox* menu, const QString& value) {
    for (int i = 0; i < menu->count(); ++i)
        if (menu->itemData(i, Qt::UserRole + 1).toString() == value) return i;
    return -1;
}

// setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the helper sends
// it itself. If the index is -1 the helper stops here, but the calling test runs on.
void choose(QComboBox* menu, int index) {
    QVERIFY(index >= 0);
    menu->setCurrentIndex(index);
    emit menu->activated(index);
}

// With nothing selected the data is an invalid QVariant, which reads as an empty string.
QString currentValue(QComboBox* menu) { return menu->currentData(Qt::UserRole + 1).toString(); }

Style makeStyle(const QString& name, const QString& instruction, std::optional<QString> category) {
    Style s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.instruction = instruction;
    s.category = std::move(category);
    return s;
}

// Returns the joined text instead of checking it here, so that the caller's own QVERIFY2 ends the
// test when something is wrong. An empty string means no problem was found.
QString problems(QWidget* w, const QStringList& texts) {
    QStringList all = screen_shot::problems(w, texts);
    all << screen_shot::styleProblems(w);
    return all.join("; ");
}
}  // namespace

class TestTranslationPane : public QObject {
    Q_OBJECT
private slots:
    // Nothing stored: on, English, Default with its description, None, both switches off.
    void freshPaneAndAToneChange() {
        ProcessingPaneRig rig;
        TranslationSettingsView& pane = rig.openTranslation();
        const QStringList storedBefore = rig.env.defaults->storedKeys();
        QVERIFY(pane.modeSwitch()->isChecked());
        // isHidden() asks whether this widget itself was hidden, so the answer does not depend on
        // its parents being on screen as isVisible() would.
        QVERIFY(!pane.sections()->isHidden());
        QVERIFY(pane.disabledPlaceholder()->isHidden());
        QCOMPARE(pane.languageMenu()->currentText(), QStringLiteral("English"));
        QCOMPARE(pane.toneMenu()->currentText(), QStringLiteral("Default"));
        QVERIFY(!pane.toneDescriptionRow()->isHidden());
        // The built-in tones carry their descriptions.
        QCOMPARE(pane.toneDescription()->text(), ToneService::builtInGroups()[0].items[0].description);
        QCOMPARE(pane.styleMenu()->currentText(), QStringLiteral("None"));
        QVERIFY(pane.styleInstructionRow()->isHidden());
        QVERIFY(!pane.enhanceSwitch()->isChecked());
        QVERIFY(!pane.preserveSwitch()->isChecked());
        QCOMPARE(rig.env.defaults->storedKeys(), storedBefore);  // showing writes nothing

        choose(pane.toneMenu(), indexOf(pane.toneMenu(), "formal"));
        QCOMPARE(rig.env.defaults->stringValue(TranslationSettingsView::kToneKey), std::optional<QString>("formal"));
        QVERIFY(rig.logs.contains(QStringLiteral("🎭 Translation tone set to: formal")));
        // The push follows the change with a delay, so wait for the first request. Settling
        // afterwards gives a second one time to arrive before the pushes are counted.
        QTRY_COMPARE(rig.service.requests("POST", "/api/user").size(), 1);
        QVERIFY(rig.settled());
        const auto pushes = rig.translationPushes();
        QCOMPARE(pushes.size(), 1);
        QCOMPARE(pushes[0]["tone"].toString(), QStringLiteral("formal"));
        QVERIFY(!pushes[0].contains("style"));  // absent keys give no value
    }

    // One change, one stored key, one log line, one push of that field.
    void changes_data() {
        // The first column picks the branch in changes(); the others say what that one change must
        // leave in the store, in the log and in the pushed body.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");  // invalid: the key is removed
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("pushed");
        QTest::newRow("target language") << "language" << TranslationSettingsView::kTargetLanguageKey
                                         << QVariant("German") << "🌍 Translation target language set to: German"
                                         << "target_language" << QJsonValue("German");
        QTest::newRow("tone") << "tone" << TranslationSettingsView::kToneKey << QVariant("casual")
                              << "🎭 Translation tone set to: casual" << "tone" << QJsonValue("casual");
        // The style's id is random and made in changes(), after this table is filled, so "<style>"
        // marks the places where the test puts it.
        QTest::newRow("style") << "style" << TranslationSettingsView::kStyleIdKey << QVariant("<style>")
                               << "🎨 Translation style set to: <style>" << "style" << QJsonValue("<style>");
        // Store and service treat no style differently: the key disappears from the store, while
        // the service is sent the word "none", so that it can tell a cleared style from a field
        // left out.
        QTest::newRow("style None removes the key and pushes none")
            << "none" << TranslationSettingsView::kStyleIdKey << QVariant() << "🎨 Translation style set to: none"
            << "style" << QJsonValue("none");
        QTest::newRow("enhance") << "enhance" << TranslationSettingsView::kEnhanceKey << QVariant(true)
                                 << "✨ Translation enhancement enabled" << "enhance_text" << QJsonValue(true);
        QTest::newRow("preserve") << "preserve" << TranslationSettingsView::kPreserveKey << QVariant(true)
                                  << "📝 Translation preserve formatting enabled" << "preserve_formatting"
                                  << QJsonValue(true);
    }
    void changes() {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, log);
        QFETCH(QString, field);
        QFETCH(QJsonValue, pushed);
        ProcessingPaneRig rig;
        const Style style = makeStyle("Crisp", "Short sentences.", std::nullopt);
        rig.styles->setStyles({style});
        // Style ids are stored and pushed in upper case without braces. QUuid prints lower case
        // with braces by default, so both have to be changed or the comparisons fail.
        const QString styleId = style.id.toString(QUuid::WithoutBraces).toUpper();
        // "None" is a change only if a style was chosen before. The id is stored before the pane
        // opens, so the pane starts with it and the one push counted below belongs to the choice.
        if (control == "none") rig.env.defaults->set(TranslationSettingsView::kStyleIdKey, styleId);
        TranslationSettingsView& pane = rig.openTranslation();
        if (control == "language") {
            choose(pane.languageMenu(), pane.languageMenu()->findText("German"));
        } else if (control == "tone") {
            choose(pane.toneMenu(), indexOf(pane.toneMenu(), "casual"));
        } else if (control == "style") {
            choose(pane.styleMenu(), indexOf(pane.styleMenu(), styleId));
        } else if (control == "none") {
            QCOMPARE(currentValue(pane.styleMenu()), styleId);
            choose(pane.styleMenu(), indexOf(pane.styleMenu(), "none"));
        } else if (control == "enhance") {
            pane.enhanceSwitch()->click();
        } else {
            pane.preserveSwitch()->click();
        }
        // Rows without the marker pass through unchanged.
        const QString expectedLog = QString(log).replace("<style>", styleId);
        if (stored.isValid()) {
            // The store is read by type, so the value wanted decides between boolValue() and
            // stringValue().
            QVariant want = stored.toString() == "<style>" ? QVariant(styleId) : stored;
            if (want.typeId() == QMetaType::Bool)
                QCOMPARE(rig.env.defaults->boolValue(key), std::optional<bool>(want.toBool()));
            else
                QCOMPARE(rig.env.defaults->stringValue(key), std::optional<QString>(want.toString()));
        } else {
            QVERIFY(!rig.env.defaults->containsStored(key));
        }
        // On failure the whole log is printed, one line each, to show what was written instead.
        QVERIFY2(rig.logs.contains(expectedLog), qPrintable(rig.logs.lines().join('\n')));
        QTRY_COMPARE(rig.service.requests("POST", "/api/user").size(), 1);
        QVERIFY(rig.settled());
        const auto pushes = rig.translationPushes();
        QCOMPARE(pushes.size(), 1);
        // toString() on a JSON boolean gives an empty string, so the two switch rows are not taken
        // for the marker and keep their true.
        const QJsonValue want = pushed.toString() == "<style>" ? QJsonValue(styleId) : pushed;
        QCOMPARE(pushes[0][field], want);
    }

    // Translation mode is the stored key itself: no push, no log, the placeholder instead.
    // In the open language, tone and style lists every entry reads on the highlight when the
    // keyboard reaches it (4.5:1 on the selection fill), under both palettes.
    void listsReadOnTheirHighlight() {
        ProcessingPaneRig rig;
        TranslationSettingsView& pane = rig.openTranslation();
        // Entries that are hard to read are collected and reported at the end, so one run names
        // them all instead of stopping at the first.
        QStringList problems;
        for (QComboBox* menu : {pane.languageMenu(), pane.toneMenu(), pane.styleMenu()}) {
            for (const bool dark : {false, true}) {
                // Kept as a function because the dark run has to open, draw and close the popup
                // while underDarkPalette() has its palette in place.
                const auto body = [&] {
                    menu->showPopup();
                    QAbstractItemView* view = menu->view();
                    QWidget* list = view->window();
                    // With no current entry, the first Down goes to the first entry the keyboard
                    // can reach. Rows that cannot be selected are passed over, so the walk
                    // measures just the ones a user can land on.
                    view->setCurrentIndex(QModelIndex());
                    for (QTest::keyClick(view, Qt::Key_Down); view->currentIndex().isValid();) {
                        // Twice the pixels with a device pixel ratio of 2: the list is drawn at
                        // double resolution, while positions are still given in the widget's own
                        // units.
                        QImage picture(list->size() * 2, QImage::Format_ARGB32_Premultiplied);
                        picture.setDevicePixelRatio(2);
                        picture.fill(Qt::transparent);
                        list->render(&picture);
                        if (menu == pane.toneMenu() && view->currentIndex().row() == 1)
                            screen_shot::saveImage(picture, dark ? "dark/settings" : "settings", "TranslationToneList");
                        const QRect r = view->visualRect(view->currentIndex());
                        // visualRect() answers in viewport coordinates, but the picture is of the
                        // whole popup, so the rectangle is mapped across. It is then narrowed by
                        // the corner radius on the left and right, which keeps the rounded ends of
                        // the highlight out of the measurement.
                        const QRect row = QRect(view->viewport()->mapTo(list, r.topLeft()), r.size())
                                              .adjusted(DropDown::kRowRadius, 0, -DropDown::kRowRadius, 0);
                        const screen_shot::Measured m = screen_shot::measure(picture, row, AppColors::field());
                        // A ratio of 4.49 is reported and 4.5 passes. The message names the entry,
                        // the palette and both colours, enough to find the pair at fault.
                        if (m.ratio < 4.5)
                            problems << QStringLiteral("\"%1\" under the %2 palette: %3 on %4, %5:1")
                                            .arg(view->currentIndex().data().toString(), dark ? "dark" : "light",
                                                 m.text.name(), m.background.name())
                                            .arg(m.ratio, 0, 'f', 2);
                        const int before = view->currentIndex().row();
                        QTest::keyClick(view, Qt::Key_Down);
                        // Down on the last entry leaves the row as it was, and that ends the walk.
                        // Without this the loop would go on forever, because the index stays
                        // valid.
                        if (view->currentIndex().row() == before) break;
                    }
                    menu->hidePopup();
                };
                if (dark)
                    screen_shot::underDarkPalette(body);
                else
                    body();
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }

    void modeOff() {
        ProcessingPaneRig rig;
        TranslationSettingsView& pane = rig.openTranslation();
        // Taken after the pane has opened, so lines logged while opening do not count against the
        // click.
        const int logged = int(rig.logs.lines().size());
        pane.modeSwitch()->click();
        QCOMPARE(rig.env.defaults->boolValue(TranslationSettingsView::kModeEnabledKey), std::optional(false));
        QVERIFY(pane.sections()->isHidden());
        QVERIFY(!pane.disabledPlaceholder()->isHidden());
        // Nothing is expected here, so there is no request to wait for; settling first is what
        // gives an unwanted push time to appear.
        QVERIFY(rig.settled());
        QVERIFY(rig.service.requests("POST", "/api/user").isEmpty());
        QCOMPARE(int(rig.logs.lines().size()), logged);
        rig.fitTranslation();
        screen_shot::save(&pane, "settings", "TranslationPaneOff");
        const QString wrong = problems(&pane, {"Translation Mode", "Translation Mode is Disabled"});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Back on: the values as before.
        pane.modeSwitch()->click();
        QVERIFY(!pane.sections()->isHidden());
        QCOMPARE(pane.toneMenu()->currentText(), QStringLiteral("Default"));
    }

    // The status item's menu writes the key, then announces it: the pane follows and pushes once more.
    void followsTheStatusItemsMenu() {
        ProcessingPaneRig rig;
        // The description compared below comes from this catalogue, so it has to be loaded before
        // the pane opens.
        rig.loadToneCatalogue();
        TranslationSettingsView& pane = rig.openTranslation();
        // Writing the key does not move the pane by itself; it reads the tone again when the
        // notification arrives. The order matters: posted first, the pane would still find the old
        // value.
        rig.env.defaults->set(TranslationSettingsView::kToneKey, QStringLiteral("casual"));
        rig.env.defaults->set(TranslationSettingsView::kPreserveKey, true);  // only this pane writes it: not reloaded
        rig.notifications.post(TranslationSettingsView::kChangedNotification);
        QCOMPARE(currentValue(pane.toneMenu()), QStringLiteral("casual"));
        QCOMPARE(pane.toneDescription()->text(), QStringLiteral("Relaxed, everyday language"));
        QVERIFY(!pane.preserveFormatting());
        QVERIFY(rig.logs.contains(QStringLiteral("🎭 Translation tone set to: casual")));
        QTRY_COMPARE(rig.service.requests("POST", "/api/user").size(), 1);
        QVERIFY(rig.settled());
        QCOMPARE(rig.translationPushes().size(), 1);
        QCOMPARE(rig.translationPushes()[0]["tone"].toString(), QStringLiteral("casual"));
        // Announced again with nothing changed: nothing happens.
        rig.notifications.post(TranslationSettingsView::kChangedNotification);
        // The tone in the store now equals the one on the pane, so the second announcement leads
        // to no push and the count stays at 1.
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests("POST", "/api/user").size(), 1);
    }

    // A tone, then a style 50 ms later while the first reply is held: the last body
    // the service gets carries both.
    void quickChangesEndWithBoth() {
        ProcessingPaneRig rig;
        const Style style = makeStyle("Crisp", "Short sentences.", QStringLiteral("Business"));
        rig.styles->setStyles({style});
        // The first request gets this answer, held back for 2000 ms, which leaves time to make the
        // second change while the first is still open.
        localservice::ScriptedReply held = localservice::ScriptedReply::json(200, "{}");
        held.delayMs = 2000;
        rig.service.enqueue("POST", "/api/user", held);
        TranslationSettingsView& pane = rig.openTranslation();
        choose(pane.toneMenu(), indexOf(pane.toneMenu(), "formal"));
        // Without this wait both changes could be made before anything was sent, and they might go
        // out in one request instead of two.
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));  // the first is on the wire, its reply held
        const QString styleId = style.id.toString(QUuid::WithoutBraces).toUpper();
        choose(pane.styleMenu(), indexOf(pane.styleMenu(), styleId));
        // The limit is 10 seconds, well above the 2 seconds for which the first reply is held.
        QTRY_COMPARE_WITH_TIMEOUT(rig.service.requests("POST", "/api/user").size(), 2, 10000);
        QVERIFY(rig.settled());
        const QJsonObject last = rig.translationPushes().last();
        QCOMPARE(last["tone"].toString(), QStringLiteral("formal"));
        QCOMPARE(last["style"].toString(), styleId);
    }

    void targetLanguageOrder() {
        auto lang = [](const char* name, const char* code) {
            Language l;
            l.name = QString::fromUtf8(name);
            l.code = QString::fromUtf8(code);
            return l;
        };
        // The order follows the names as given, by character code: the capital Z of "Zulu" comes
        // before the small letters, so Zulu leads and arabic follows. The first letters are raised
        // for display without changing that order. Two languages with the same name both stay, en
        // before en-x.
        const auto entries = TranslationSettingsView::targetLanguageEntries(
            {lang("german", "de"), lang("english", "en"), lang("Zulu", "zu"), lang("arabic", "ar"),
             lang("english", "en-x")});
        QList<QPair<QString, QString>> expected{{"Zulu", "zu"},       {"Arabic", "ar"},   {"English", "en"},
                                                {"English", "en-x"}, {"German", "de"}};
        QCOMPARE(entries, expected);
    }

    // Stored values no catalogue holds stay stored: nothing chosen, no extra row, nothing written.
    void storedValuesWithoutAnEntry() {
        ProcessingPaneRig rig;
        // All three values are stored before the pane opens, so it meets them while filling its
        // menus, where they match no entry.
        rig.env.defaults->set(TranslationSettingsView::kToneKey, QStringLiteral("pirate"));
        rig.env.defaults->set(TranslationSettingsView::kStyleIdKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        rig.env.defaults->set(TranslationSettingsView::kTargetLanguageKey, QStringLiteral("Klingon"));
        TranslationSettingsView& pane = rig.openTranslation();
        // An index of -1 rather than 0 matters here: falling back to the first entry would show a
        // choice the user did not make.
        QCOMPARE(pane.toneMenu()->currentIndex(), -1);
        QVERIFY(pane.toneDescriptionRow()->isHidden());
        QCOMPARE(pane.styleMenu()->currentIndex(), -1);
        QVERIFY(pane.styleInstructionRow()->isHidden());
        QCOMPARE(pane.languageMenu()->currentIndex(), -1);
        // The unknown tone is still in the store after opening, so it can be matched again if a
        // catalogue later brings it.
        QCOMPARE(rig.env.defaults->stringValue(TranslationSettingsView::kToneKey), std::optional<QString>("pirate"));
        QVERIFY(rig.settled());
        QVERIFY(rig.service.requests("POST", "/api/user").isEmpty());
    }

    // The catalogue menus: sections in order, a chosen style with its instruction on at most two lines.
    void onWithDescriptionAndInstruction() {
        ProcessingPaneRig rig;
        rig.loadToneCatalogue();
        // The instruction is far longer than two lines of its label, so the height check below has
        // something to cut.
        const Style style = makeStyle(
            "Board Report",
            "Rewrite as a concise report for the board: lead with the decision that is needed, then the figures that "
            "support it, then the risks, each in one short paragraph with no jargon and no filler words at all.",
            QStringLiteral("Business"));
        rig.styles->setStyles({makeStyle("Haiku", "Three lines.", std::nullopt), style,
                               makeStyle("Memo", "A short memo.", QStringLiteral("Business"))});
        // Stored before the pane opens, so tone, style and the enhance switch come from the
        // defaults, with no control touched.
        rig.env.defaults->set(TranslationSettingsView::kToneKey, QStringLiteral("formal"));
        rig.env.defaults->set(TranslationSettingsView::kStyleIdKey, style.id.toString(QUuid::WithoutBraces).toUpper());
        rig.env.defaults->set(TranslationSettingsView::kEnhanceKey, true);
        TranslationSettingsView& pane = rig.openTranslation();
        QCOMPARE(pane.toneDescription()->text(), QStringLiteral("Polished and correct, for letters and reports"));
        QCOMPARE(pane.styleMenu()->currentText(), QStringLiteral("Board Report"));
        QVERIFY(!pane.styleInstructionRow()->isHidden());
        // Compared with the label's own font, so the limit of two lines holds whatever font size
        // the machine uses.
        QVERIFY(pane.styleInstruction()->height() <= 2 * pane.styleInstruction()->fontMetrics().lineSpacing());
        QStringList styleItems;
        for (int i = 0; i < pane.styleMenu()->count(); ++i) styleItems << pane.styleMenu()->itemText(i);
        // Six items for four choices: the headings Business and Custom are items too, and so they
        // count in every index. "None" comes first, and Haiku, which has no category, goes under
        // Custom at the end although it was given first.
        QCOMPARE(styleItems, (QStringList{"None", "Business", "Board Report", "Memo", "Custom", "Haiku"}));
        QStringList toneItems;
        for (int i = 0; i < pane.toneMenu()->count(); ++i) toneItems << pane.toneMenu()->itemText(i);
        QCOMPARE(toneItems, (QStringList{"General", "Default", "Professional", "Formal", "Academic", "Informal", "Casual",
                                         "Friendly"}));
        rig.fitTranslation();
        screen_shot::save(&pane, "settings", "TranslationPaneOn");
        const QString wrong = problems(&pane, {"Target Language", "Translation Tone", "Translation Style",
                                               "Polished and correct, for letters and reports", "Translation Quality",
                                               "Formatting", "Translation Settings"});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Loading shows the ring and its line; a failure shows its message instead of the menu,
    // with the refresh button still usable.
    void toneStates() {
        ProcessingPaneRig rig;
        // Held for 1500 ms so that the loading state lasts long enough to be checked and pictured.
        localservice::ScriptedReply slow = localservice::ScriptedReply::json(200, toneCatalogue());
        slow.delayMs = 1500;
        rig.service.enqueue("GET", "/api/tones", slow);
        TranslationSettingsView& pane = rig.openTranslation();
        pane.toneRefreshButton()->click();
        QVERIFY(rig.tones->isLoading());
        QVERIFY(!pane.toneLoading()->isHidden());
        QVERIFY(pane.toneMenu()->isHidden());
        // The button is off while a load is running, so a second one cannot be started by clicking
        // it again.
        QVERIFY(!pane.toneRefreshButton()->isEnabled());
        QCOMPARE(pane.width(), ProcessingPaneRig::kPaneWidth);  // the row never held two of its three forms
        screen_shot::save(&pane, "settings", "TranslationPaneTonesLoading");
        const QString loadingWrong = problems(&pane, {"Loading tones..."});
        QVERIFY2(loadingWrong.isEmpty(), qPrintable(loadingWrong));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.tones->isLoading(), 10000);
        QVERIFY(!pane.toneMenu()->isHidden());
        QVERIFY(pane.toneRefreshButton()->isEnabled());

        // This second load starts after a good one, so the failure meets a pane that already has
        // tones to show.
        rig.service.enqueue("GET", "/api/tones", localservice::ScriptedReply::json(500, "{}"));
        pane.toneRefreshButton()->click();
        QTRY_VERIFY(!rig.tones->isLoading());
        // The failed load keeps the groups from the good one. What the row shows follows the last
        // result and not whether groups exist, so the error stands where the menu was.
        QVERIFY(!rig.tones->toneGroups().isEmpty());  // groups in hand, yet no menu
        QVERIFY(pane.toneMenu()->isHidden());
        QVERIFY(!pane.toneError()->isHidden());
        QCOMPARE(pane.toneErrorMessage()->text(), QStringLiteral("Failed to load tones: HTTP 500"));
        QVERIFY(pane.toneRefreshButton()->isEnabled());
        rig.fitTranslation();
        screen_shot::save(&pane, "settings", "TranslationPaneToneError");
        const QString wrong = problems(&pane, {"Failed to load tones", "Failed to load tones: HTTP 500"});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

WT_TEST(TestTranslationPane)
#include "TestTranslationPane.moc"
