#include "AIPaneRig.h"
#include "actions/ActionButtons.h"
#include "settings/AIKeyText.h"
#include "settings/ProcessingPaneParts.h"
#include "settings/SearchProviderCard.h"
#include "settings/ProcessingSwitch.h"
#include "settings/RevealBox.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using localservice::ScriptedReply;

namespace {
QString badge(AISettingsView& pane) { return pane.apiKeyStatus().text; }

void typeKey(AISettingsView& pane, const QString& key) {
    pane.keyField()->setFocus();
    pane.keyField()->selectAll();
    pane.keyField()->insert(key);
}

// On, provider chosen, the stored key loaded.
void onWithProvider(AIPaneRig& rig, const QString& provider = QStringLiteral("OpenAI")) {
    rig.open();
    rig.pane->enableSwitch()->click();
    rig.choose(provider);
    QVERIFY(testing_support::drainPostedEvents());
}

void verify(AIPaneRig& rig) {
    rig.pane->verifyButton()->click();
    QVERIFY(rig.pane->isVerifying());
    QTRY_VERIFY(!rig.pane->isVerifying());
}

// Lets every slide and fade end, as a picture shows the settled pane.
void settle(AIPaneRig& rig) {
    rig.env.clock.advance(AISettingsView::kSaveFadeMs);
    QVERIFY(testing_support::drainPostedEvents());
}

void shoot(AIPaneRig& rig, QWidget* pane, const QString& name, const QStringList& texts) {
    settle(rig);
    screen_shot::save(pane, QStringLiteral("settings"), name);
    const QStringList problems = screen_shot::problems(pane, texts);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    const QStringList style = screen_shot::styleProblems(pane);
    QVERIFY2(style.isEmpty(), qPrintable(style.join("; ")));
}
}  // namespace

class TestAIPane : public QObject {
    Q_OBJECT
private slots:
    void masks_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("masked");
        QTest::newRow("three characters") << "abc" << "****";
        QTest::newRow("blanks only") << "   " << "****";
        QTest::newRow("five: 2 + 4 + 2") << "abcde" << "ab****de";
        QTest::newRow("eight never shows whole") << "abcd1234" << "ab****34";
        QTest::newRow("fifteen: still 2 + 4 + 2") << "abcdefghijk1234" << "ab****34";
        QTest::newRow("sixteen: 4 + 8 + 4") << "abcd1234efgh5678" << "abcd********5678";
        QTest::newRow("eighteen") << "abcd-test-12345678" << "abcd**********5678";
        QTest::newRow("forty: at most 20 stars") << QString(36, 'x') + "9876" << "xxxx********************9876";
        QTest::newRow("measured after trimming") << "  abcd1234efgh5678\n" << "abcd********5678";
    }
    void masks() {
        QFETCH(QString, typed);
        QFETCH(QString, masked);
        QCOMPARE(AIKeyText::masked(typed), std::optional<QString>(masked));
        QCOMPARE(AIKeyText::masked(QString()), std::nullopt);
    }

    // The header's status line and the key badge follow the state live.
    void statusLineAndBadge() {
        AIPaneRig rig;
        AISettingsView& pane = rig.open();
        QVERIFY(!pane.statusLine()->isVisible());
        QVERIFY(!pane.providerCard()->isVisible());
        shoot(rig, &pane, "AIPaneOff", {"Google", "ChatGPT", "Perplexity AI"});
        pane.enableSwitch()->click();
        QCOMPARE(rig.env.defaults->boolValue("ai_providers_enabled"), std::optional(true));
        QVERIFY(pane.statusLine()->isVisible());
        QCOMPARE(pane.statusLine()->text(), QString("Need Provider, API Key & Model"));
        QVERIFY(!pane.keyCard()->isVisible());
        shoot(rig, &pane, "AIPaneEmpty", {"Need Provider, API Key & Model", "AI Provider"});
        rig.choose("OpenAI");
        QVERIFY(pane.keyCard()->isVisible());
        QCOMPARE(badge(pane), QString("Not Set"));
        typeKey(pane, "   \n");
        QCOMPARE(badge(pane), QString("Not Set"));  // blanks are no key
        QVERIFY(!pane.verifyButton()->isVisible());
        QCOMPARE(pane.statusLine()->text(), QString("Need API Key & Model"));
        typeKey(pane, "sk-200-typed");
        QCOMPARE(badge(pane), QString("Requires Verification"));
        QVERIFY(pane.verifyButton()->isVisible());
        QCOMPARE(pane.statusLine()->text(), QString("Need Key Verification & Model"));
        QCOMPARE(rig.keys->loadAPIKey("openai").reveal(), QString("sk-200-typed"));  // stored as typed
    }

    void verificationOutcomes_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");  // empty: verified
        QTest::newRow("204 is a valid key") << "OpenAI" << "sk-204-abcdefghijk" << "";
        QTest::newRow("401 refused") << "OpenAI" << "sk-401-abcdefghijk" << "❌ Invalid API key. Please check your key.";
        QTest::newRow("403 refused") << "Google Gemini" << "sk-403-abcdefghijk"
                                     << "❌ Invalid API key. Please check your key.";
        QTest::newRow("500 is a failed check") << "OpenAI" << "sk-500-abcdefghijk" << "⚠️ Network error: HTTP 500";
        QTest::newRow("unsupported auth method") << "Odd Provider" << "sk-200-abcdefghijk"
                                                 << "⚠️ Network error: Failed to create validation request";
        QTest::newRow("control character inside the key") << "OpenAI" << QString("sk-200-ab\rX-Evil: 1")
                                                           << "⚠️ Network error: Failed to create validation request";
    }
    void verificationOutcomes() {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(QString, message);
        AIPaneRig rig;
        onWithProvider(rig, provider);
        typeKey(*rig.pane, key);
        verify(rig);
        const QString id = rig.pane->selectedAIProvider()->id;
        if (message.isEmpty()) {
            QCOMPARE(badge(*rig.pane), QString("Verified"));
            QVERIFY(rig.pane->modelCard()->isVisible());
            QVERIFY(rig.keys->getLastVerified(id));
        } else {
            QCOMPARE(rig.pane->verificationMessage(), message);
            QCOMPARE(badge(*rig.pane), QString("Requires Verification"));
            QVERIFY(!rig.pane->modelCard()->isVisible());
            QVERIFY(!rig.keys->getLastVerified(id));
        }
        for (const auto& r : rig.service.requests("GET", kModelsPath)) QVERIFY(!r.header("authorization").contains('\r'));
        if (key.contains('\r')) QCOMPARE(rig.service.requests("GET", kModelsPath).size(), 0);
    }

    // A verified key shows masked; another key typed forgets the time, so a reopened pane asks again.
    void verifiedKeyThenAnotherKey() {
        AIPaneRig rig;
        rig.service.enqueue("GET", kModelsPath, ScriptedReply::json(204, ""));
        onWithProvider(rig);
        typeKey(*rig.pane, "abcd-test-12345678");
        verify(rig);
        QCOMPARE(badge(*rig.pane), QString("Verified"));
        auto* masked = rig.pane->findChild<QLabel*>("maskedKey");
        QCOMPARE(masked->text(), QString("(abcd**********5678)"));
        QVERIFY(masked->isVisible());
        rig.chooseModel("GPT-4o");
        QVERIFY(rig.pane->needsToSave());
        shoot(rig, rig.pane.get(), "AIPaneVerified", {"(abcd**********5678)", "Model: GPT-4o - Click save to apply", "Fully Configured"});
        // Reopened unchanged: the provider's key restores as verified.
        rig.open();
        rig.choose("OpenAI");
        QTRY_COMPARE(badge(*rig.pane), QString("Verified"));
        rig.pane->changeKeyButton()->click();
        QCOMPARE(badge(*rig.pane), QString("Requires Verification"));
        typeKey(*rig.pane, "abcd-test-87654321");
        rig.open();
        rig.choose("OpenAI");
        QTRY_COMPARE(rig.pane->keyField()->text(), QString("abcd-test-87654321"));
        QCOMPARE(badge(*rig.pane), QString("Requires Verification"));
        QVERIFY(!rig.keys->getLastVerified("openai"));
    }

    // The key is trimmed before it is checked, and an edit during its check wins.
    void trimmedKeyAndAnEditDuringTheCheck() {
        AIPaneRig rig;
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.delayMs = 300;
        rig.service.enqueue("GET", kModelsPath, ScriptedReply::json(200, "{}"));
        rig.service.enqueue("GET", kModelsPath, slow);
        onWithProvider(rig);
        typeKey(*rig.pane, "  abcd1234efgh5678\n");
        QCOMPARE(rig.keys->loadAPIKey("openai").reveal(), QString("abcd1234efgh5678"));
        verify(rig);
        QCOMPARE(rig.service.requests("GET", kModelsPath)[0].header("authorization"),
                 QByteArray("Bearer abcd1234efgh5678"));
        QCOMPARE(badge(*rig.pane), QString("Verified"));
        rig.pane->changeKeyButton()->click();
        rig.pane->verifyButton()->click();
        QVERIFY(rig.service.waitForRequests("GET", kModelsPath, 2));
        typeKey(*rig.pane, "abcd1234efgh9999");
        QTRY_VERIFY(!rig.pane->isVerifying());
        QVERIFY(rig.settled());
        QCOMPARE(badge(*rig.pane), QString("Requires Verification"));
        QVERIFY(!rig.pane->isVerificationSuccessful());
        QVERIFY(!rig.keys->getLastVerified("openai"));
        typeKey(*rig.pane, "sk-401-x");
        verify(rig);
        shoot(rig, rig.pane.get(), "AIPaneUnverified", {"❌ Invalid API key. Please check your key.", "Verify"});
    }

    // Save: the three keys, the report with hints, the outcome text and its 3 s hide.
    void savingTheModel() {
        AIPaneRig rig;
        rig.env.defaults->set("SelectedSearchProvider", "Google");
        onWithProvider(rig);
        typeKey(*rig.pane, "sk-204-abcdefghij");
        verify(rig);
        rig.chooseModel("GPT-4o");
        QTRY_VERIFY(rig.settled());
        const qsizetype before = rig.bodies().size();
        QCOMPARE(rig.pane->statusLine()->text(), QString("Fully Configured"));
        rig.pane->saveButton()->click();
        QCOMPARE(rig.env.defaults->stringValue("selected_ai_provider"), std::optional<QString>("openai"));
        QCOMPARE(rig.env.defaults->stringValue("selected_ai_model"), std::optional<QString>("gpt-4o"));
        QCOMPARE(rig.env.defaults->stringValue("ai_provider_endpoint"),
                 std::optional<QString>(rig.service.baseUrl() + kModelsPath));
        QVERIFY(!rig.pane->needsToSave());
        QCOMPARE(rig.pane->modelSaveMessage(), QString("Model saved successfully - syncing to cloud..."));
        QTRY_COMPARE(rig.pane->modelSaveMessage(), QString("AI Providers fully configured and synced ✓"));
        QVERIFY(rig.settled());
        const QJsonObject sent = rig.preferencesPushed().at(before);
        QCOMPARE(sent["ai_providers_enabled"].toBool(), true);
        QCOMPARE(sent["selected_ai_provider"].toString(), QString("openai"));
        QCOMPARE(sent["selected_ai_model"].toString(), QString("gpt-4o"));
        QCOMPARE(sent["selected_search_provider"].toString(), QString("Google"));
        QCOMPARE(sent["ai_api_key_prefix"].toString(), QString("sk-2"));
        QVERIFY(rig.pane->showModelSaveMessage());
        rig.env.clock.advance(3000);
        QVERIFY(!rig.pane->showModelSaveMessage());
        QCOMPARE(rig.pane->findChild<QLabel*>("saveStatus")->text(), QString("Model: GPT-4o - Already saved"));
        // Reopened: everything restored, nothing to save.
        rig.open();
        QTRY_COMPARE(rig.pane->statusLine()->text(), QString("Fully Configured"));
        QCOMPARE(rig.pane->selectedAIModel()->id, QString("gpt-4o"));
        QVERIFY(!rig.pane->needsToSave());
    }

    // Switching off forgets the choice but not the provider's key; the report says off.
    void switchingOffAndTheSearchProvider() {
        AIPaneRig rig;
        rig.aiKeys.saveAPIKey(Secret("unused"), "x");
        onWithProvider(rig);
        typeKey(*rig.pane, "sk-204-abcdefghij");
        rig.env.defaults->set("selected_ai_provider", "openai");
        rig.env.defaults->set("selected_ai_model", "gpt-4o");
        rig.pane->enableSwitch()->click();
        QVERIFY(!rig.pane->selectedAIProvider());
        QVERIFY(!rig.env.defaults->containsStored("selected_ai_provider"));
        QVERIFY(!rig.env.defaults->containsStored("selected_ai_model"));
        QCOMPARE(rig.env.defaults->boolValue("ai_providers_enabled"), std::optional(false));
        QTRY_VERIFY(rig.logs.contains("✅ AI providers disabled and synced to API"));
        QCOMPARE(rig.keys->loadAPIKey("openai").reveal(), QString("sk-204-abcdefghij"));
        QVERIFY(!rig.preferencesPushed().last()["ai_providers_enabled"].toBool());
        QVERIFY(!rig.preferencesPushed().last().contains("selected_search_provider"));

        QVERIFY(rig.pane->searchCard("ChatGPT")->isSelected());
        QVERIFY(!rig.env.defaults->containsStored("SelectedSearchProvider"));
        QTest::mouseClick(rig.pane->searchCard("Perplexity AI"), Qt::LeftButton);
        QCOMPARE(rig.search, QString("Perplexity AI"));
        QCOMPARE(rig.env.defaults->stringValue("SelectedSearchProvider"), std::optional<QString>("Perplexity AI"));
        QVERIFY(rig.pane->searchCard("Perplexity AI")->isSelected());
        QVERIFY(!rig.pane->searchCard("ChatGPT")->isSelected());
        QTRY_VERIFY(rig.logs.contains("✅ Search provider synced to API: Perplexity AI"));
        QCOMPARE(rig.preferencesPushed().last()["selected_search_provider"].toString(), QString("Perplexity AI"));
    }

    // Outcomes and hides belong to the pane: a closed pane drops them.
    void closedPaneDropsOutcomes() {
        AIPaneRig rig;
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.delayMs = 300;
        rig.service.enqueue("GET", kModelsPath, slow);
        onWithProvider(rig);
        typeKey(*rig.pane, "sk-200-abcdefghij");
        rig.pane->verifyButton()->click();
        QVERIFY(rig.service.waitForRequests("GET", kModelsPath, 1));
        rig.pane.reset();
        QVERIFY(rig.settled());
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!rig.keys->getLastVerified("openai"));
        rig.env.clock.advance(5000);
    }

    void loadingAndError() {
        AIPaneRig rig;
        rig.env.defaults->remove(AIProviderService::kCacheKey);
        rig.env.defaults->remove(AIProviderService::kCacheTimestampKey);
        rig.env.defaults->set("ai_providers_enabled", true);
        rig.service.setHandler("GET", "/api/aiproviders",
                               [](const localservice::RecordedRequest&) { return ScriptedReply::json(500, "{}"); });
        ScriptedReply slow = ScriptedReply::json(500, "{}");
        slow.delayMs = 400;
        rig.service.enqueue("GET", "/api/aiproviders", slow);
        rig.providers = std::make_unique<AIProviderService>(*rig.env.defaults, rig.env.clock, rig.session, rig.notifications);
        AISettingsView& pane = rig.open();
        QTRY_VERIFY(rig.providers->isLoading());
        QVERIFY(pane.findChild<QLabel*>()->isVisible());
        QTRY_VERIFY(!rig.providers->isLoading());
        QVERIFY(rig.providers->errorMessage());
        shoot(rig, &pane, "AIPaneError", {"Error: " + *rig.providers->errorMessage()});
    }
};

WT_TEST(TestAIPane)
#include "TestAIPane.moc"
