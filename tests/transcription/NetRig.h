#pragma once
// Everything the network classes need, wired to the loopback stand-in service.
#include "LocalService.h"
#include "account/APITokenService.h"
#include "app/DeviceUUIDManager.h"
#include "app/NotificationCenter.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/StyleManager.h"
#include "diagnostics/TimingLogService.h"
#include "diagnostics/TimingRecordStore.h"
#include "dictionary/CorrectionManager.h"
#include "speech/OfflineTranscriptionService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "transcription/APISessionManager.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/ServiceEndpoints.h"
#include "transcription/TranscriptionService.h"

#include <QTest>
#include <memory>

inline const QString kFixedDeviceId = QStringLiteral("11111111-2222-3333-4444-555555555555");
inline const QString kFixedBoundary = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

struct NetRig {
    // The members already exist when this body runs, so the addresses reach them through the
    // settings and not through their constructors. The service starts first because its addresses
    // are read from it next.
    NetRig() {
        service.start();
        service.startHealthHost();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        env.defaults->set(ServiceEndpoints::kHealthBaseUrlKey, service.healthBaseUrl());
        env.defaults->set(ServiceEndpoints::kRealtimeUrlKey, QStringLiteral("ws://127.0.0.1:1/app"));
        env.defaults->set(DeviceUUIDManager::kDefaultsKey, kFixedDeviceId);
        // Made after the id is stored, so that the manager finds the fixed one whenever it reads
        // the settings.
        deviceIds = std::make_unique<DeviceUUIDManager>(*env.defaults);
    }

    // The argument, fixedBoundary and corrections count only on the first call. Later calls return
    // the same client: client(std::nullopt) after a transcribe() still has 1440 by 900. Replacing
    // corrections afterwards would destroy the object whose pointer was handed over here.
    TranscriptionService& client(std::optional<QSize> screen = QSize(1440, 900)) {
        if (!client_) {
            TranscriptionService::Dependencies d;
            d.defaults = env.defaults.get();
            d.clock = &env.clock;
            d.sessions = &sessions;
            d.network = &monitor;
            d.tokens = &tokens;
            d.styles = &styles;
            d.corrections = corrections.get();
            d.offline = &offline;
            d.deviceIds = deviceIds.get();
            d.languages = &languages;
            d.aiKeys = &aiKeys;
            d.notifications = &notifications;
            d.screenSize = [screen] { return screen; };
            if (fixedBoundary) d.boundary = [] { return kFixedBoundary; };
            client_ = std::make_unique<TranscriptionService>(d);
        }
        return *client_;
    }

    // Runs one transcription and waits (real time) for its result.
    TranscriptionService::Result transcribe(TranscriptionService::Request request, int timeoutMs = 5000) {
        std::optional<TranscriptionService::Result> result;
        client().attemptTranscription(std::move(request), [&result](const TranscriptionService::Result& r) { result = r; });
        (void)QTest::qWaitFor([&result] { return result.has_value(); }, timeoutMs);
        return result.value_or(TranscriptionService::Result{});
    }

    // Every request both sessions were given has completed and its completion has
    // run on the main thread: only then may a test assert that nothing else happened.
    bool settle() {
        // hasSession() is asked first because session() makes a session when there is none, which
        // would spoil a test that expects none.
        auto idle = [this] {
            return systemSession.pendingRequests() == 0 &&
                   (!sessions.hasSession() || sessions.session().pendingRequests() == 0);
        };
        if (!QTest::qWaitFor(idle, 5000)) return false;
        return testing_support::drainPostedEvents();
    }

    // Records every request of `session` that reached the network, in the order they
    // finished, keeping the observer already installed (the manager's metrics).
    static void recordRequests(HttpSession& session, std::vector<HttpRequest>& into) {
        HttpSession::MetricsObserver inner = session.metricsObserver();
        // The vector is held by reference, so it must outlive every request that can still finish
        // on this session.
        session.setMetricsObserver([&into, inner](const HttpRequest& r, const NetworkMetrics& m) {
            into.push_back(r);
            if (inner) inner(r, m);
        });
    }

    void goOnline() { setPath(NetworkPath::Report::satisfied); }
    void goOffline() { setPath(NetworkPath::Report::unsatisfied); }
    void setPath(NetworkPath::Report report) {
        const NetworkStatus wanted =
            report == NetworkPath::Report::satisfied ? NetworkStatus::online : NetworkStatus::offline;
        monitor.handlePathReport(report);
        (void)QTest::qWaitFor([&] { return monitor.currentStatus() == wanted; }, 1000);
    }

    // A timing-log line "[date] [CATEGORY] message" was written.
    bool timingLogged(const QString& category, const QString& message) const {
        // Matching the end of the line skips the date yet demands the whole message, for example
        // "] [NETWORK] Protocol: http/1.1".
        const QString tail = "] [" + category + "] " + message;
        for (const QString& l : logs.lines())
            if (l.endsWith(tail)) return true;
        return false;
    }
    int timingCount(const QString& category, const QString& messageStart) const {
        int n = 0;
        // Here the message may go on after messageStart, so "Starting connection warmup to "
        // counts warm-ups to whatever host.
        const QString mid = "] [" + category + "] " + messageStart;
        for (const QString& l : logs.lines())
            if (l.contains(mid)) ++n;
        return n;
    }

    // Declaration order matters: later members take references to earlier ones and are destroyed
    // before them. The log capture precedes the monitor, so it also catches the line the monitor
    // writes while being constructed.
    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    NotificationCenter notifications;
    HttpSession systemSession{HttpSession::systemConfiguration()};
    NetworkMonitor monitor{*env.defaults, env.clock, systemSession, nullptr, notifications};
    TimingLogService timingLog{env.clock};
    TimingRecordStore records{env.clock};
    APISessionManager sessions{*env.defaults, env.clock, monitor, timingLog, records, notifications};
    APITokenService tokens{&env.secrets};
    StyleManager styles;
    // No store unless a test opens one before the client is made.
    std::unique_ptr<CorrectionManager> corrections = std::make_unique<CorrectionManager>();
    OfflineTranscriptionService offline{env.clock};
    std::unique_ptr<DeviceUUIDManager> deviceIds;
    LanguageMapper languages{*env.defaults};
    AIKeyValidationService aiKeys{&env.secrets, env.clock};
    // Declared after the objects its dependencies point to, so it is destroyed before them.
    std::unique_ptr<TranscriptionService> client_;
    // false: the client makes its own boundary for each request.
    bool fixedBoundary = true;
};

// A port on 127.0.0.1 where nothing listens.
inline quint16 refusedPort() {
    // Starting and stopping a listener yields a real port number whose connections are then
    // refused at once, which is quicker than waiting for a timeout. The number is read before the
    // listener stops.
    localservice::LocalService probe;
    probe.start();
    const quint16 port = probe.port();
    probe.stop();
    return port;
}
