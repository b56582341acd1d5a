#pragma once
// The Translation and Webhook panes over real services, a fresh settings file, a
// manual clock, a scripted network path and the loopback stand-in service.
#include "account/ServiceInfoRig.h"
#include "account/SettingsPushRig.h"
#include "account/WebhookManager.h"
#include "app/NotificationCenter.h"
#include "catalogs/LanguageService.h"
#include "catalogs/StyleManager.h"
#include "catalogs/ToneService.h"
#include "settings/TranslationSettingsView.h"
#include "settings/WebhookSettingsView.h"

#include <QJsonArray>
#include <QLayout>
#include <memory>

// A tone catalogue with descriptions, as GET /api/tones sends it.
inline QByteArray toneCatalogue() {
    return R"({"general":{"label":"General","items":[{"key":"default","label":"Default","description":"Keeps the tone of what you said"}]},
 "professional":{"label":"Professional","items":[{"key":"formal","label":"Formal","description":"Polished and correct, for letters and reports"},
   {"key":"academic","label":"Academic","description":"Precise wording with a scholarly register"}]},
 "informal":{"label":"Informal","items":[{"key":"casual","label":"Casual","description":"Relaxed, everyday language"},
   {"key":"friendly","label":"Friendly","description":"Warm and approachable"}]}})";
}

struct ProcessingPaneRig : SettingsPushRig {
    ProcessingPaneRig() {
        LanguageService::Dependencies l;
        l.defaults = env.defaults.get();
        l.clock = &env.clock;
        l.session = &session;
        l.notifications = &notifications;
        l.fetchOnCreation = false;
        languageService = std::make_unique<LanguageService>(l);
        tones = std::make_unique<ToneService>(env.defaults.get(), &session, &notifications);
        StyleManager::Dependencies s;
        s.defaults = env.defaults.get();
        s.session = &session;
        s.settings = settings.get();
        s.fetchOnCreation = false;
        styles = std::make_unique<StyleManager>(s);
        UserAccountService::Dependencies a;
        a.defaults = env.defaults.get();
        a.session = &session;
        a.deviceIds = deviceIds.get();
        a.notifications = &notifications;
        accounts = std::make_unique<UserAccountService>(a);
    }

    // The catalogue of tones with descriptions, fetched from the stand-in.
    void loadToneCatalogue() {
        service.enqueue("GET", "/api/tones", localservice::ScriptedReply::json(200, toneCatalogue()));
        tones->fetchTones();
        [&] { QTRY_VERIFY(!tones->isLoading()); }();
    }

    TranslationSettingsView& openTranslation() {
        translation = std::make_unique<TranslationSettingsView>(TranslationSettingsView::Dependencies{
            env.defaults.get(), settings.get(), tones.get(), languageService.get(), styles.get(), &notifications});
        fit(*translation);
        translation->show();
        return *translation;
    }

    WebhookManager& makeWebhookManager(int verifyTimeoutMs = 60'000) {
        WebhookManager::Dependencies d;
        d.defaults = env.defaults.get();
        d.secrets = &env.secrets;
        d.clock = &env.clock;
        d.networkPath = &path;
        d.session = &session;
        d.tokens = &tokens;
        d.deviceIds = deviceIds.get();
        d.accounts = accounts.get();
        d.verifyTimeoutMs = verifyTimeoutMs;
        webhooks = std::make_unique<WebhookManager>(d);
        return *webhooks;
    }

    WebhookSettingsView& openWebhook() {
        if (!webhooks) makeWebhookManager();
        webhook = std::make_unique<WebhookSettingsView>(*webhooks);
        fitWebhook();
        webhook->show();
        return *webhook;
    }
    // The pane grows and shrinks with its sections, as in the window's scroll area.
    void fitWebhook() { fit(*webhook); }
    void fitTranslation() { fit(*translation); }
    // Wrapped texts make the height depend on the width: the height the window's column gives at its width.
    static void fit(QWidget& pane) {
        pane.layout()->activate();
        const int h = pane.hasHeightForWidth() ? pane.heightForWidth(kPaneWidth) : pane.sizeHint().height();
        pane.resize(kPaneWidth, h);
    }

    // The webhook pushes the service received, in order.
    QList<QJsonObject> webhookPushes() const {
        QList<QJsonObject> out;
        for (const QJsonObject& b : bodies())
            if (b.contains("webhook")) out << b["webhook"].toObject();
        return out;
    }
    // The translation records of the preference pushes, in order.
    QList<QJsonObject> translationPushes() const {
        QList<QJsonObject> out;
        for (const QJsonObject& b : bodies())
            if (b.contains("translation")) out << b["translation"].toObject();
        return out;
    }

    // The settings window's detail column is 800 - 200 (sidebar) - 2 x 30 wide.
    static constexpr int kPaneWidth = 540;
    NotificationCenter notifications;
    ScriptedNetworkPath path;
    std::unique_ptr<LanguageService> languageService;
    std::unique_ptr<ToneService> tones;
    std::unique_ptr<StyleManager> styles;
    std::unique_ptr<UserAccountService> accounts;
    std::unique_ptr<WebhookManager> webhooks;
    std::unique_ptr<TranslationSettingsView> translation;
    std::unique_ptr<WebhookSettingsView> webhook;
};
