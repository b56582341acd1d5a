/*
 * Runs a settings service against a local HTTP server so that a test can check what it pushes. The
 * constructor installs an accepting handler, stores the base URL and device id, and then hands the
 * service pointers to the rig's own token, dictionary, language and key services. A test changes a
 * setting, waits with `settled()` and compares `bodies()` with what it expects.
 */
#pragma once
// A settings service wired to the loopback stand-in service and a fresh settings file.
#include "LocalService.h"
#include "Settled.h"
#include "account/APITokenService.h"
#include "account/UserSettingsService.h"
#include "app/AppInfo.h"
#include "app/DeviceUUIDManager.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "dictionary/DictionaryManager.h"
#include "support/TestEnvironment.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

inline const QString kSettingsDeviceId = QStringLiteral("11111111-2222-3333-4444-555555555555");

struct SettingsPushRig {
    // The locale is injected, so results do not depend on the machine that runs the test.
    explicit SettingsPushRig(QString locale = QStringLiteral("en_US")) : locale_(std::move(locale)) {
        service.start();
        // Accepts every push unless a test queues another reply.
        service.setHandler("POST", "/api/user",
                           [](const localservice::RecordedRequest&) { return localservice::ScriptedReply::json(200, "{}"); });
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        env.defaults->set(DeviceUUIDManager::kDefaultsKey, kSettingsDeviceId);
        deviceIds = std::make_unique<DeviceUUIDManager>(*env.defaults);
        UserSettingsService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.session = &session;
        d.tokens = &tokens;
        d.dictionary = &dictionary;
        d.languages = &languages;
        d.aiKeys = &aiKeys;
        d.deviceIds = deviceIds.get();
        // Reads the member at each call and captures `this`, so the rig must not move while the
        // service exists.
        d.localeName = [this] { return locale_; };
        settings = std::make_unique<UserSettingsService>(d);
    }

    bool settled() { return sessionSettled(session); }

    // The bodies POST /api/user received, in order.
    QList<QJsonObject> bodies() const {
        QList<QJsonObject> out;
        // Unparsable or non-object bodies appear as empty objects and are not dropped, which keeps
        // the list's length equal to the number of pushes.
        for (const auto& r : service.requests("POST", "/api/user")) out << QJsonDocument::fromJson(r.body).object();
        return out;
    }

    // Comes first because the token, dictionary, language and key services below are initialised
    // from its defaults, secrets and clock.
    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    APITokenService tokens{&env.secrets};
    DictionaryManager dictionary{env.defaults.get(), &env.clock};
    LanguageMapper languages{*env.defaults};
    AIKeyValidationService aiKeys{&env.secrets, env.clock};
    std::unique_ptr<DeviceUUIDManager> deviceIds;
    std::unique_ptr<UserSettingsService> settings;

private:
    QString locale_;
};
