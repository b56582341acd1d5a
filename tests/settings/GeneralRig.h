#pragma once
// The General pane on its own services: temporary settings, a manual clock, the stand-in
// service, a recogniser with the English model, scripted permissions and alerts, and a
// counter of settings pushes.
#include "../account/FakeAlertPresenter.h"
#include "../account/Settled.h"
#include "LocalService.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/ResourceBundle.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ProfessionService.h"
#include "notify/PermissionService.h"
#include "onboarding/OnboardingVideoService.h"
#include "settings/GeneralSettingsActions.h"
#include "settings/GeneralSettingsView.h"
#include "support/EventDrain.h"
#include "support/FakePermissions.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/TestEnvironment.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QThreadPool>
#include <memory>

inline const QString kGeneralDeviceId = QStringLiteral("0a1b2c3d-1111-2222-3333-444455556666");

struct GeneralRig {
    GeneralRig() {
        // The service has to run before its address is stored, and the address has to be stored
        // before any service that may send a request is built.
        service.start();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        LanguageService::Dependencies l;
        l.defaults = env.defaults.get();
        l.clock = &env.clock;
        l.session = &session;
        l.notifications = &notifications;
        l.pushSettings = [this](LanguageService::PushDone done) {
            ++pushes;
            done(true, std::nullopt);
        };
        // Nothing is fetched at creation; a test supplies the languages through setCatalogue().
        l.fetchOnCreation = false;
        languages = std::make_unique<LanguageService>(l);
        mapper = std::make_unique<LanguageMapper>(*env.defaults, languages.get(), &recognizer);
        professions = std::make_unique<ProfessionService>(env.defaults.get(), &session);
        localization = std::make_unique<LocalizationService>(*env.defaults, ResourceBundle::moduleBundle(),
                                                             ResourceBundle::mainResourceDir());
        videos = std::make_unique<OnboardingVideoService>(env.defaults.get(), &session);
        // No managed windows are reported, opening an address always succeeds, and each request to
        // explain a permission only raises the counter.
        permissionService = std::make_unique<PermissionService>(PermissionService::Dependencies{
            &permissions, mapper.get(), env.defaults.get(), &env.clock,
            [] { return QList<PermissionService::ManagedWindow>{}; },
            [this](PermissionService::PermissionType, const QString&, const QString&) { ++explained; },
            [](const QUrl&) { return true; }});
        GeneralSettingsActions::Dependencies a;
        a.defaults = env.defaults.get();
        a.clock = &env.clock;
        a.session = &session;
        // Read at each call, so a test can change or clear the token after the rig is built.
        a.token = [this] { return token; };
        a.deviceId = [] { return kGeneralDeviceId; };
        a.permissions = permissionService.get();
        a.alerts = &alerts;
        a.pushSettings = [this](GeneralSettingsActions::PushDone done) {
            // The same counter serves the language service's pushes, so it holds the sum of both.
            ++pushes;
            // pushSucceeds is read when the push happens, so a test can set it to false just
            // before acting.
            done(pushSucceeds, std::nullopt);
        };
        actions = std::make_unique<GeneralSettingsActions>(a);
        // Start-up work ends before the connection below is made, so notifications it causes do
        // not appear in posted.
        settle();
        QObject::connect(&notifications, &NotificationCenter::posted,
                         [this](const QString& name, const QVariant&) { posted << name; });
    }
    ~GeneralRig() {
        // The pane must go here and not with the members: its binding reaches selectedLanguage,
        // which is declared after the pane and so destroyed before it. The work still running is
        // then waited for while the services exist.
        pane.reset();
        settle();
    }

    void setCatalogue(const QList<Language>& catalogue) {
        // The cache is written first, because the service then reloads its list from there.
        env.defaults->set(LanguageService::kCacheKey,
                          QJsonDocument(LanguageCatalog::toJson(catalogue)).toJson(QJsonDocument::Compact));
        languages->loadCachedLanguages();
    }
    // The permission table as the service finds it now.
    void checkPermissions() {
        permissionService->checkAllStatuses();
        settle();
    }
    void settle() {
        // One pass is not enough: an answer delivered at the end of a round can start a request or
        // a worker job, which the next round waits for. The count is fixed, so the loop ends even
        // if work keeps coming.
        for (int round = 0; round < 5; ++round) {
            sessionSettled(session);
            permissionService->workers().waitForDone();
            // The profession catalogue is parsed on the global pool and answers on the main loop.
            QThreadPool::globalInstance()->waitForDone();
            // Last in the round, so that results posted by the finished workers are delivered.
            testing_support::drainPostedEvents();
        }
    }

    GeneralSettingsView::Dependencies dependencies() {
        GeneralSettingsView::Dependencies d;
        d.defaults = env.defaults.get();
        d.languages = languages.get();
        d.mapper = mapper.get();
        d.professions = professions.get();
        d.localization = localization.get();
        d.videos = videos.get();
        d.notifications = &notifications;
        d.actions = actions.get();
        d.recognizer = &recognizer;
        d.alerts = &alerts;
        // Language and locale are fixed, so the pane does not depend on the machine's own
        // settings.
        d.systemLanguage = [] { return QStringLiteral("english"); };
        d.systemLocale = QStringLiteral("en-US");
        return d;
    }
    SettingsBinding<QString> languageBinding() {
        // The pane reads and writes the rig's field, where a test can see the user's choice.
        return {[this] { return selectedLanguage; }, [this](const QString& v) { selectedLanguage = v; }};
    }
    GeneralSettingsView& open() {
        pane = std::make_unique<GeneralSettingsView>(languageBinding(), dependencies());
        pane->resize(560, 900);
        pane->show();
        return *pane;
    }
    QList<localservice::RecordedRequest> userPosts() const { return service.requests("POST", "/api/user"); }

    // The settings, clock, service and session come before the services that hold pointers to
    // them, and so are destroyed after them.
    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    NotificationCenter notifications;
    FakeSpeechRecognizer recognizer;
    FakePermissions permissions;
    FakeAlertPresenter alerts;
    std::unique_ptr<LanguageService> languages;
    std::unique_ptr<LanguageMapper> mapper;
    std::unique_ptr<ProfessionService> professions;
    std::unique_ptr<LocalizationService> localization;
    std::unique_ptr<OnboardingVideoService> videos;
    std::unique_ptr<PermissionService> permissionService;
    std::unique_ptr<GeneralSettingsActions> actions;
    std::unique_ptr<GeneralSettingsView> pane;

    std::optional<Secret> token = Secret(QStringLiteral("general-token"));
    QString selectedLanguage = QStringLiteral("english");
    bool pushSucceeds = true;
    int pushes = 0;
    int explained = 0;
    // Names in the order they were posted, starting after construction.
    QStringList posted;
};
