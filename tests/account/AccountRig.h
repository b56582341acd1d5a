/*
 * Builds the account, token and webhook services around one test environment, one HTTP session and
 * a local HTTP server, so that a test can drive real requests and then look at the stored
 * defaults, secrets, history and dictionary. The constructor stores the server's base URL before
 * it builds a service, then creates the services in the order they need each other, with callbacks
 * closing the loop between tokens and webhook. Helpers turn callback calls into blocking ones by
 * running the event loop until the callback fires or five seconds pass. A test queues its reply on
 * `service` first, then calls a helper, then counts requests.
 */
#pragma once
// The account services wired to the loopback stand-in service.
#include "LocalService.h"
#include "Settled.h"
#include "account/APITokenService.h"
#include "account/UserAccountService.h"
#include "account/WebhookManager.h"
#include "actions/ActionService.h"
#include "app/DeviceUUIDManager.h"
#include "app/NotificationCenter.h"
#include "dictionary/DictionaryManager.h"
#include "history/TranscriptionHistoryManager.h"
#include "model/ContextSettings.h"
#include "recording/RecordingsManager.h"
#include "support/TestEnvironment.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

// Written under the device id key before the id manager is built, so each rig starts from the same
// stored value.
inline const QString kDeviceId = QStringLiteral("11111111-2222-3333-4444-555555555555");

// A complete account reply; `user` members are merged over the required ones.
inline QByteArray accountReply(const QString& uuid, const QJsonObject& userExtra = {}, const QJsonObject& reverb = {}) {
    QJsonObject user{{"uuid", uuid}, {"name", "Ada"}, {"email", "ada@example.com"},
                     {"created_at", "2025-01-02T03:04:05.678Z"}};
    // `insert` replaces a member that is already there, so a caller can override `name` or `email`
    // as well as add `preferences` or `dictionary`.
    for (auto it = userExtra.begin(); it != userExtra.end(); ++it) user.insert(it.key(), it.value());
    QJsonObject r{{"status", true}, {"port", "443"}};
    // The same replacement applies here: passing a `port` of 6001 turns the string "443" into a
    // number, which changes the member's type and not only its value.
    for (auto it = reverb.begin(); it != reverb.end(); ++it) r.insert(it.key(), it.value());
    // The time members describe one value: 90 seconds is 1m 30s, and the short display keeps the
    // whole minute only.
    const QJsonObject timeSaved{{"seconds", 90}, {"formatted", "1m 30s"}, {"display", "1 min"}};
    const QJsonObject all{{"transcriptions", 3}, {"words_used", 120}, {"time_saved_in_seconds", 90},
                          {"time_saved", timeSaved}};
    return QJsonDocument(QJsonObject{{"user", user}, {"usage", QJsonObject{{"all_time", all}}}, {"reverb", r}})
        .toJson(QJsonDocument::Compact);
}

// Owns what the services point to. It has to stay at one address, because the callbacks capture
// `this` and the dependencies hold pointers to its members.
struct AccountRig {
    AccountRig() {
        service.start();
        // Stored before a request can be made, so that traffic goes to the local server.
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        env.defaults->set(DeviceUUIDManager::kDefaultsKey, kDeviceId);
        deviceIds = std::make_unique<DeviceUUIDManager>(*env.defaults);
        recordings = std::make_unique<RecordingsManager>(env.clock, dataDir.path());
        history = std::make_unique<TranscriptionHistoryManager>(*env.defaults, env.clock, notifications,
                                                                recordings.get());

        UserAccountService::Dependencies a;
        a.defaults = env.defaults.get();
        a.session = &session;
        a.deviceIds = deviceIds.get();
        a.notifications = &notifications;
        // Looks up `webhook` when it is called. The pointer is still null here and is filled last,
        // because the webhook manager itself needs `accounts` and `tokens`; a call made during
        // construction would dereference null.
        a.webhook = [this] { return webhook->webhookValues(); };
        accounts = std::make_unique<UserAccountService>(a);

        APITokenService::Dependencies t;
        t.defaults = env.defaults.get();
        t.secrets = &env.secrets;
        t.clock = &env.clock;
        t.accounts = accounts.get();
        t.dictionary = &dictionary;
        t.history = history.get();
        t.context = &context;
        t.actions = &actions;
        t.notifications = &notifications;
        // Both webhook callbacks are deferred in the same way, so the token service can be built
        // before the manager it updates and resets.
        t.applyWebhook = [this](const APIUserPreferences& p) { webhook->updateFromAPISettings(p); };
        t.resetWebhook = [this] { webhook->clearLocalData(); };
        tokens = std::make_unique<APITokenService>(t);

        WebhookManager::Dependencies w;
        w.defaults = env.defaults.get();
        w.secrets = &env.secrets;
        w.clock = &env.clock;
        w.session = &session;
        w.tokens = tokens.get();
        w.deviceIds = deviceIds.get();
        w.accounts = accounts.get();
        webhook = std::make_unique<WebhookManager>(w);
    }

    // One interactive validation, waited for on the real loopback.
    APITokenValidationResult validate(const QString& token) {
        // Stays empty until the callback fires, which tells an answer from a timeout. After five
        // seconds without one, the caller gets a default-constructed result instead of a hang.
        std::optional<APITokenValidationResult> result;
        tokens->validateAndSyncToken(Secret(token), nullptr, [&](const APITokenValidationResult& r) { result = r; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
        history->flushPendingSaves();  // a clear deletes the recordings on the history's worker
        return result.value_or(APITokenValidationResult{});
    }
    void startUp() {
        // Nothing reports a timeout to the caller, so tests judge the start-up by the state it
        // leaves behind.
        bool done = false;
        tokens->loadPersistedTokenOnStartup([&] { done = true; });
        (void)QTest::qWaitFor([&] { return done; }, 5000);
    }
    AccountResult<UserAccountResponse> verifyOnly(const QString& token) {
        // Goes straight to the account service, so the token service's storing and syncing steps
        // are not part of this call.
        std::optional<AccountResult<UserAccountResponse>> result;
        accounts->verifyTokenOnly(Secret(token), nullptr, [&](const auto& r) { result = r; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
        return result.value_or(AccountResult<UserAccountResponse>{});
    }

    // Local state that a sign-in must keep or clear: a history item with audio, a rule, a context field.
    QString seedLocalData() {
        // The path is returned so that a test can check whether the audio file outlived a sign-in.
        // An empty path means the seeding failed; `qFail` records the failure but does not leave
        // the function, hence the explicit return.
        const QString audio = QDir(recordings->recordingsDirectory()).filePath("take.m4a");
        QFile f(audio);
        if (!f.open(QIODevice::WriteOnly) || f.write("audio") != 5 || !f.flush()) {
            QTest::qFail("cannot write the seeded recording", __FILE__, __LINE__);
            return {};
        }
        f.close();
        history->addPendingItem("local-1", TranscriptionMode::transcription, audio, 1.0);
        WordReplacement rule;
        rule.searchTerms = "teh";
        rule.replacement = "the";
        dictionary.setReplacements({rule});
        dictionary.saveReplacements();
        // Written to the defaults first and then loaded from them, so the stored name and the
        // context manager's copy agree before the test acts.
        env.defaults->set(ContextSettings::kNameKey, "Local Name");
        context.setSettings(ContextSettings::load(*env.defaults));
        return audio;
    }
    void storeToken(const QString& token) {
        // Read right after `write` returns, so the store has to call back at once. Call this
        // before setting `env.secrets.hold` or a failure.
        bool stored = false;
        env.secrets.write(APITokenService::kSecretAccount, Secret(token), nullptr,
                          [&](SecretStore::WriteResult r) { stored = r.ok(); });
        if (!stored) QTest::qFail("the fake keychain did not store the token", __FILE__, __LINE__);
    }
    bool storedToken(const QString& token) {
        // Also relies on an immediate callback. A missing token and an unanswered read both leave
        // this empty and give false.
        std::optional<Secret> found;
        env.secrets.read(APITokenService::kSecretAccount, nullptr, [&](SecretStore::ReadResult r) { found = r.secret; });
        return found && found->reveal() == token;
    }
    bool settled() { return sessionSettled(session); }
    // POST /api/user requests received once the session has settled; -1 if it never did.
    int userRequests() { return settled() ? int(service.requests("POST", "/api/user").size()) : -1; }

    // Declaration order matters: members are built from top to bottom and destroyed in reverse.
    // `env` comes first because later initialisers take its defaults, secrets and clock, and the
    // services at the end go before the objects they point to.
    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    NotificationCenter notifications;
    std::unique_ptr<DeviceUUIDManager> deviceIds;
    QTemporaryDir dataDir;
    std::unique_ptr<RecordingsManager> recordings;
    std::unique_ptr<TranscriptionHistoryManager> history;
    DictionaryManager dictionary{env.defaults.get(), &env.clock};
    ContextManager context{env.defaults.get()};
    ActionService actions{ActionService::Dependencies{.defaults = env.defaults.get(), .session = &session}};
    std::unique_ptr<UserAccountService> accounts;
    std::unique_ptr<APITokenService> tokens;
    std::unique_ptr<WebhookManager> webhook;
};
