#include "settings/ProcessingPaneRig.h"
#include "statusbar/StatusBarManager.h"
#include "support/TestRegistry.h"

#include <QAction>
#include <QTest>

// The status menu's translation choices against the real Translation pane and settings
// push: the pane reads what the menu stored when it hears of the change.
class TestTranslationMenuWithThePane : public QObject {
    Q_OBJECT
private slots:
    void menuChoicesReachTheOpenPaneAndTheService() {
        ProcessingPaneRig rig;
        rig.loadToneCatalogue();
        TranslationSettingsView& pane = rig.openTranslation();
        StatusBarManager::Dependencies d;
        d.defaults = rig.env.defaults.get();
        d.clock = &rig.env.clock;
        d.notifications = &rig.notifications;
        d.languages = rig.languageService.get();
        d.tones = rig.tones.get();
        d.accounts = rig.accounts.get();
        d.pushSettings = [&rig](std::function<void(bool, std::optional<QString>)> done) {
            rig.settings->syncFromUserDefaults(std::move(done));
        };
        StatusBarManager manager(d);

        QAction tone;
        tone.setData(QStringLiteral("casual"));
        manager.selectTranslationTone(&tone);
        QAction target;
        target.setData(QStringLiteral("de"));
        manager.selectTargetLanguage(&target);
        manager.toggleEnhanceTranslation();
        QCOMPARE(pane.selectedToneKey(), QStringLiteral("casual"));
        QCOMPARE(pane.targetLanguage(), QStringLiteral("German"));
        QVERIFY(pane.enhanceTranslation());

        // Whatever the pushes' order and overlap, the service ends on the three choices.
        QTRY_VERIFY(!rig.translationPushes().isEmpty());
        QVERIFY(rig.settled());
        QJsonObject full;
        for (const QJsonObject& body : rig.bodies())
            if (body.contains("preferences")) full = body["translation"].toObject();
        QCOMPARE(full["tone"].toString(), QStringLiteral("casual"));
        QCOMPARE(full["target_language"].toString(), QStringLiteral("German"));
        QCOMPARE(full["enhance_text"].toBool(), true);
    }
};

WT_TEST(TestTranslationMenuWithThePane)
#include "TestTranslationMenuWithThePane.moc"
