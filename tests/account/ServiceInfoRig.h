/*
 * Sets up an account service against a local HTTP server and keeps the other parts such tests need
 * beside it: a token service, scripted alerts and a scripted network path. The constructor stores
 * the base URL and device id before it creates the services that use them. A test builds its own
 * service from these members, triggers it, waits with `settled()` and then reads the request
 * bodies.
 */
#pragma once
// The about, version and webhook services wired to the loopback stand-in service.
#include "FakeAlertPresenter.h"
#include "LocalService.h"
#include "Settled.h"
#include "account/APITokenService.h"
#include "account/UserAccountService.h"
#include "app/DeviceUUIDManager.h"
#include "app/NotificationCenter.h"
#include "platform/NetworkPath.h"
#include "support/TestEnvironment.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

inline const QString kInfoDeviceId = QStringLiteral("11111111-2222-3333-4444-555555555555");

// Path reports on demand.
class ScriptedNetworkPath final : public NetworkPath {
public:
    void start(std::function<void(Report)> onReport) override { onReport_ = std::move(onReport); }
    // Does nothing before `start` has supplied a callback; a later `start` replaces the earlier
    // callback.
    void report(Report r) const {
        if (onReport_) onReport_(r);
    }

private:
    std::function<void(Report)> onReport_;
};

struct ServiceInfoRig {
    ServiceInfoRig() {
        service.start();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        env.defaults->set(DeviceUUIDManager::kDefaultsKey, kInfoDeviceId);
        deviceIds = std::make_unique<DeviceUUIDManager>(*env.defaults);
        // The `webhook` callback is left unset, as this rig creates no webhook manager.
        UserAccountService::Dependencies d;
        d.defaults = env.defaults.get();
        d.session = &session;
        d.deviceIds = deviceIds.get();
        d.notifications = &notifications;
        accounts = std::make_unique<UserAccountService>(d);
    }

    bool settled() { return sessionSettled(session); }

    QList<QJsonObject> bodies(const QString& method, const QString& path) const {
        QList<QJsonObject> out;
        // A body that is not a JSON object becomes an empty object, so the list still has one
        // entry for each request.
        for (const auto& r : service.requests(method, path)) out << QJsonDocument::fromJson(r.body).object();
        return out;
    }

    // Destroyed last, after the services that hold pointers into it.
    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    NotificationCenter notifications;
    APITokenService tokens{&env.secrets};
    std::unique_ptr<DeviceUUIDManager> deviceIds;
    std::unique_ptr<UserAccountService> accounts;
    FakeAlertPresenter alerts;
    ScriptedNetworkPath path;
};
