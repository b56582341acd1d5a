/*
 * Takes the sign-in URLs handed to the program through to a signed-in user or a message saying why
 * not. open() reads the URLs and queues one signIn() per accepted token; signIn() closes the login
 * window, passes the token to the injected validate function and picks the popover, the keyring
 * notice or a warning from its result. The actions in d_ are optional: a function that was not set
 * just skips its step.
 */
#include "app/URLCallbackHandler.h"

#include "account/APITokenService.h"
#include "account/AlertPresenter.h"
#include "account/KeyringNotices.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "transcription/ServiceEndpoints.h"

#include <QUrl>

URLCallbackHandler::URLCallbackHandler(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

void URLCallbackHandler::open(const QStringList& urls) {
    for (const QString& url : urls) {
        Log::line(QStringLiteral("🔗 Received URL: ") + loggable(url));
        bool stop = false;
        const std::optional<QString> token = extractToken(url, &stop);
        // Sign-ins queued for earlier URLs of the list still run.
        if (stop) return;
        if (!token) continue;
        Log::line(QStringLiteral("🔑 Extracted token from URL scheme: ") + kScheme);
        // Each accepted URL starts its own sign-in; the loop does not wait for it.
        QMetaObject::invokeMethod(this, [this, token = *token] { signIn(token); }, Qt::QueuedConnection);
    }
}

void URLCallbackHandler::signIn(const QString& token) {
    if (d_.closeLoginWindow) d_.closeLoginWindow();
    if (!d_.validate) return;
    d_.validate(token, this, [this](const APITokenValidationResult& result) {
        switch (result.kind) {
        case APITokenValidationResult::Kind::success:
            Log::line(QStringLiteral("✅ Social login successful!"));
            // Comes before the keyring cases because the user is signed in in all of them.
            if (d_.refreshMenu) d_.refreshMenu();
            // Tested before notKept, so a question still open wins over a report that the token
            // was not kept.
            if (result.keyringAsking) {
                // Not a failure: the keyring waits for the user; the keyring notices say so and
                // report its answer. No success popover over that message.
                Log::line(QStringLiteral("🔐 Social login: waiting for the keyring to keep the token"));
                break;
            }
            if (result.notKept) {
                // Signed in until quit only: no success popover, the user hears why.
                Log::line(QStringLiteral("⚠️ Social login: the keyring did not keep the token - signed in until "
                                         "Wispertail quits"));
                presentNotKept(*result.notKept, result.notKeptByPrompt);
                break;
            }
            // The popover waits 500 ms and is asked to close after 5 seconds; without a clock
            // there is none.
            if (d_.clock)
                d_.clock->singleShot(kPopoverDelayMs, this, [this] {
                    if (d_.showPopover) d_.showPopover(QStringLiteral("You're signed in to Wispertail"), kPopoverSeconds);
                });
            break;
        case APITokenValidationResult::Kind::invalid:
            Log::line(QStringLiteral("❌ Social login failed: ") + result.message);
            // Only a rejected token brings the "Get Token" button; a network error says nothing
            // about the token.
            presentFailure(QStringLiteral("Sign In Failed"), result.message, true);
            break;
        case APITokenValidationResult::Kind::networkError:
            Log::line(QStringLiteral("❌ Social login network error: ") + result.message);
            presentFailure(QStringLiteral("Network Error"), result.message, false);
            break;
        }
    });
}

void URLCallbackHandler::presentFailure(const QString& title, const QString& message, bool offerToken) {
    AlertPresenter* alerts = d_.alerts ? d_.alerts : AlertPresenter::shared();
    if (!alerts) return;
    AlertRequest alert;
    alert.title = title;
    alert.text = message;
    alert.style = AlertRequest::Style::warning;
    alert.buttons = offerToken ? QStringList{QStringLiteral("OK"), QStringLiteral("Get Token")}
                               : QStringList{QStringLiteral("OK")};
    alerts->present(alert, [this, offerToken](int button) {
        // Button 1 is "Get Token", the second entry of the list above; "OK" does nothing more.
        if (!offerToken || button != 1 || !d_.openUrl || !d_.defaults) return;
        // The address depends on the settings, so it is opened only when it proves to be a web
        // page.
        const QUrl dashboard = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/dashboard"));
        if (ServiceEndpoints::isWebPage(dashboard)) d_.openUrl(dashboard);
    });
}

void URLCallbackHandler::presentNotKept(const QString& why, bool byPrompt) {
    KeyringNotices::presentNotKept(d_.alerts ? d_.alerts : AlertPresenter::shared(), why, byPrompt);
}
