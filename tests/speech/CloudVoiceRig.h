#pragma once
#include "speech/ElevenLabsService.h"
#include "support/TestEnvironment.h"
#include "transcription/HttpSession.h"
#include "LocalService.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The cloud voice client against the stand-in vendor on loopback, with its
// settings, keychain and cache folder of its own.
struct CloudVoiceRig {
    explicit CloudVoiceRig(const QString& key = QStringLiteral("good-key")) {
        started = service.start();
        env.defaults->set(ElevenLabsService::kBaseUrlKey, service.baseUrl());
        if (!key.isNull()) storeKey(key);
        makeClient();
    }
    void storeKey(const QString& key) {
        env.secrets.write(ElevenLabsService::kKeyAccount, Secret(key), nullptr, [](SecretStore::WriteResult) {});
    }
    void makeClient() {
        client = std::make_unique<ElevenLabsService>(
            ElevenLabsService::Dependencies{env.defaults.get(), &env.secrets, &http, &env.clock, cache.path()});
    }
    // Waits until the session has no request left, so nothing more can arrive.
    bool settled() {
        [this] { QTRY_COMPARE_WITH_TIMEOUT(http.pendingRequests(), 0, 10000); }();
        return http.pendingRequests() == 0;
    }
    QString speechPath(const QString& voice) const { return QStringLiteral("/v1/text-to-speech/%1/stream").arg(voice); }

    bool started = false;
    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession http{HttpSession::systemConfiguration()};
    QTemporaryDir cache;
    std::unique_ptr<ElevenLabsService> client;
};
