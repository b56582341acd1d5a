#pragma once
// The AI pane over real services: a fresh settings file, the in-memory keychain, a
// manual clock and the stand-in service, which also plays the providers' model lists.
#include "account/SettingsPushRig.h"
#include "app/NotificationCenter.h"
#include "catalogs/AIProviderService.h"
#include "settings/AISettingsView.h"

#include <QComboBox>
#include <QUrlQuery>

inline const QString kModelsPath = QStringLiteral("/v1/models");

struct AIPaneRig : SettingsPushRig {
    AIPaneRig() {
        // "sk-401-x" is answered 401; a key without a status is answered 400.
        service.setHandler("GET", kModelsPath, [](const localservice::RecordedRequest& r) {
            // The key may come as a query parameter or as a bearer token; the bearer token wins if
            // both are there.
            QString key = QUrlQuery(r.query).queryItemValue("key", QUrl::FullyDecoded);
            const QByteArray auth = r.header("authorization");
            if (auth.startsWith("Bearer ")) key = QString::fromUtf8(auth.mid(7));
            // "sk-401-x" splits into sk, 401 and x, and the middle part becomes the status.
            // "sk-abc" gives 0 because abc is no number, and so ends as 400.
            const QStringList parts = key.split('-');
            const int status = parts.size() > 1 ? parts[1].toInt() : 0;
            return localservice::ScriptedReply::json(status ? status : 400, "{\"data\":[]}");
        });
        AIKeyValidationService::Dependencies k;
        k.secrets = &env.secrets;
        k.clock = &env.clock;
        k.defaults = env.defaults.get();
        k.session = &session;
        // The model list addresses made by provider() point at the local service, so its host is
        // added here.
        k.providerHosts << QStringLiteral("127.0.0.1");
        keys = std::make_unique<AIKeyValidationService>(k);
        UserSettingsService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.session = &session;
        d.tokens = &tokens;
        d.dictionary = &dictionary;
        d.languages = &languages;
        d.aiKeys = keys.get();
        d.deviceIds = deviceIds.get();
        d.localeName = [] { return QStringLiteral("en_US"); };
        settings = std::make_unique<UserSettingsService>(d);
        // Three ways to pass a key: a bearer header, a query parameter, and a bare header name
        // that is neither.
        useCatalogue({provider("openai", "OpenAI", "Bearer YOUR_API_KEY"), provider("gemini", "Google Gemini", "key=YOUR_API_KEY"),
                      provider("odd", "Odd Provider", "x-api-key")});
    }
    AIProvider provider(const QString& id, const QString& name, const QString& auth) const {
        return AIProvider{id, id, name, service.baseUrl() + kModelsPath, auth,
                          {AIModel{"gpt-4o", "gpt-4o", "GPT-4o"}, AIModel{"gpt-4o-mini", "gpt-4o-mini", "GPT-4o mini"}}};
    }
    // A fresh stored catalogue, so nothing is fetched.
    void useCatalogue(const QList<AIProvider>& list) {
        env.defaults->set(AIProviderService::kCacheKey, AIProviders::encodeCache(list));
        // Stored in seconds, so 1500 ms becomes 1.5. It comes from the manual clock, which makes
        // the catalogue's age zero until a test advances it.
        env.defaults->set(AIProviderService::kCacheTimestampKey, double(env.clock.now().toMSecsSinceEpoch()) / 1000.0);
        providers = std::make_unique<AIProviderService>(*env.defaults, env.clock, session, notifications);
    }
    AISettingsView& open() {
        // The old pane goes before the new one is built, so two panes never work on the same
        // services at once.
        pane.reset();
        AISettingsView::Dependencies d{env.defaults.get(), &env.clock, providers.get(), keys.get(), settings.get(),
                                       {[this] { return search; }, [this](const QString& v) { search = v; }}};
        pane = std::make_unique<AISettingsView>(d);
        pane->resize(640, 860);
        pane->show();
        return *pane;
    }
    void choose(const QString& providerName) {
        QComboBox* menu = pane->providerMenu();
        const int index = menu->findText(providerName);
        // Refuses both a missing name (-1) and the menu's first entry (0). A failure returns from
        // this helper only, not from the calling test.
        QVERIFY(index > 0);
        menu->setCurrentIndex(index);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so it is
        // emitted by hand.
        emit menu->activated(index);
    }
    void chooseModel(const QString& modelName) {
        QComboBox* menu = pane->modelMenu();
        const int index = menu->findText(modelName);
        QVERIFY(index > 0);
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    }
    QList<QJsonObject> preferencesPushed() const {
        QList<QJsonObject> out;
        // A body without preferences adds an empty object, so the positions match those in
        // bodies().
        for (const QJsonObject& b : bodies()) out << b["preferences"].toObject();
        return out;
    }

    NotificationCenter notifications;
    std::unique_ptr<AIKeyValidationService> keys;
    std::unique_ptr<AIProviderService> providers;
    // Declared after the services it points to, so it is destroyed before them.
    std::unique_ptr<AISettingsView> pane;
    QString search = QStringLiteral("ChatGPT");
};
