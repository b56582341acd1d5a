/*
 * Builds an onboarding window whose outside calls land in fakes and recorded lists, so a test can
 * drive the wizard and then read what it asked for. The constructor prepares the account service
 * first, then the language and profession services, then the dependencies that point at them, and
 * last the window. Tests usually set the state with grant() or holdToken(), call show(), and use
 * settle() before checking anything that background work may still change.
 */
#pragma once
// The whole wizard window on the account services of the stand-in, with scripted
// permissions, a recorder hook, relaunch and keyboard monitor the test holds.
#include "account/AccountRig.h"
#include "account/FakeAlertPresenter.h"
#include "account/UserSettingsService.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ProfessionService.h"
#include "model/KeyNames.h"
#include "notify/PermissionService.h"
#include "onboarding/OnboardingStateManager.h"
#include "onboarding/OnboardingVideoService.h"
#include "onboarding/OnboardingWindow.h"
#include "support/EventDrain.h"
#include "support/FakePasteboard.h"
#include "support/FakePermissions.h"
#include "support/FakeWorkspace.h"
#include "transcription/NetworkMonitor.h"

#include <QPointer>
#include <memory>

inline const QString kWizardToken = QStringLiteral("wt_live_0123456789abcdefghijklmnop");

struct WizardRig {
    // The members below are already constructed when this body runs, so their addresses can go
    // into the dependencies. The callbacks capture this, so the rig has to stay at one address for
    // as long as the window or a copy of the dependencies is used.
    explicit WizardRig(bool training = false) {
        account.service.setAcceptedTokens({kWizardToken});
        account.service.setAccountRecord(accountReply("u-1"));
        account.service.startHealthHost();
        // The health URL exists only once the host has been started, so it is stored after
        // startHealthHost().
        defaults().set(ServiceEndpoints::kHealthBaseUrlKey, account.service.healthBaseUrl());
        LanguageService::Dependencies l;
        l.defaults = &defaults();
        l.clock = &clock();
        l.session = &account.session;
        l.notifications = &account.notifications;
        l.fetchOnCreation = false;
        // Answers success at once, so a language change never waits for a server. An empty
        // callback is accepted here, whereas syncSettings below calls its callback unchecked.
        l.pushSettings = [](LanguageService::PushDone done) {
            if (done) done(true, std::nullopt);
        };
        languages = std::make_unique<LanguageService>(l);
        professions = std::make_unique<ProfessionService>(&defaults(), &account.session);

        OnboardingWindow::Dependencies d;
        OnboardingView::Dependencies& v = d.view;
        v.defaults = &defaults();
        v.clock = &clock();
        v.permissions = &permissions;
        v.content = &content;
        v.tokens = account.tokens.get();
        v.alerts = &alerts;
        v.workspace = &workspace;
        v.session = &account.session;
        v.gate.network = &monitor;
        v.token.accounts = account.accounts.get();
        v.token.languages = languages.get();
        v.token.professions = professions.get();
        v.token.notifications = &account.notifications;
        v.token.pasteboard = &pasteboard;
        v.token.syncSettings = [](ApiTokenStep::SyncDone done) { done(true, std::nullopt); };
        v.token.localeName = [] { return QStringLiteral("en_US"); };
        // The callback is tested before it is moved, because a moved-from function no longer tells
        // whether it was set. After an "installed" event a test can call hook with a text to play
        // a finished recording.
        v.resultHook = [this](std::function<void(const QString&)> onResult) {
            hookEvents << (onResult ? "installed" : "cleared");
            hook = std::move(onResult);
        };
        // The context is read at the moment of the call, so the list shows whether it was stored
        // before the relaunch; "-" means none was stored. Set relaunchStarts to false to play a
        // relaunch that fails.
        v.relaunch = [this] {
            relaunchContexts << defaults().stringValue("pendingLaunchContext").value_or("-");
            return relaunchStarts;
        };
        v.keyNames = [] { return KeyNames(false); };
        v.fetchContent = false;
        d.keyboardDelegate = [this] { return keyboardDelegate.data(); };
        d.setKeyboardDelegate = [this](QObject* delegate) { keyboardDelegate = delegate; };
        // Records whether the completed flag was already stored when the setup callback ran, which
        // makes the order of the two visible to a test.
        d.completeAppSetup = [this] {
            completions << (defaults().boolOr("onboardingCompleted", false) ? "completed before setup" : "not yet");
        };
        dependencies = d;
        window = std::make_unique<OnboardingWindow>(training, d);
    }
    // The window goes first, since it uses the services. The wait then gives a profession load
    // still under way up to ten seconds to end before the members are destroyed.
    ~WizardRig() {
        window.reset();
        (void)QTest::qWaitFor([this] { return !professions->isLoading(); }, 10000);
    }

    Defaults& defaults() { return *account.env.defaults; }
    ManualClock& clock() { return account.env.clock; }
    OnboardingView& view() { return *window->view(); }

    // Every probe has answered and its answer is in.
    void settle() {
        // One pass is not enough when an answer handled on the main thread starts another probe,
        // so waiting for workers and draining events is repeated ten times.
        for (int round = 0; round < 10; ++round) {
            permissions.workers().waitForDone();
            if (!testing_support::drainPostedEvents()) QTest::qFail("posted work never settled", __FILE__, __LINE__);
        }
    }
    // Sets the probes before asking for a new check, then waits for the answers. Speech is granted
    // by listing one locale and refused by an empty list.
    void grant(bool microphone, bool speech, bool accessibility) {
        probes.setMicrophone(microphone);
        probes.setSpeechLocales(speech ? QStringList{QStringLiteral("en-US")} : QStringList{});
        probes.setAccessibility(accessibility);
        permissions.checkAllStatuses();
        settle();
    }
    void holdToken() { account.tokens->saveValidatedToken(Secret(kWizardToken)); }
    void show() {
        window->show();
        settle();
    }

    // Declared first and so destroyed last, because later members hold pointers and references
    // into it.
    AccountRig account;
    LogCapture log;
    LanguageMapper mapper{*account.env.defaults};
    FakePermissions probes;
    PermissionService permissions{PermissionService::Dependencies{
        &probes, &mapper, account.env.defaults.get(), &account.env.clock,
        [] { return QList<PermissionService::ManagedWindow>{}; }, {}, {}}};
    NetworkMonitor monitor{*account.env.defaults, account.env.clock, account.session, nullptr, account.notifications};
    OnboardingVideoService content{account.env.defaults.get(), &account.session};
    std::unique_ptr<LanguageService> languages;
    std::unique_ptr<ProfessionService> professions;
    FakeWorkspace workspace;
    FakeAlertPresenter alerts;
    FakePasteboard pasteboard;
    QStringList hookEvents;
    std::function<void(const QString&)> hook;
    bool relaunchStarts = true;
    QStringList relaunchContexts;  // the stored context at each relaunch
    // Turns null by itself when the delegate object is destroyed, so the getter cannot return a
    // dangling pointer.
    QPointer<QObject> keyboardDelegate;
    QStringList completions;
    OnboardingWindow::Dependencies dependencies;
    std::unique_ptr<OnboardingWindow> window;
};
