#include "actions/ActionService.h"

#include "account/APITokenService.h"
#include "app/AppInfo.h"
#include "platform/Defaults.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QPointer>

ActionService& ActionService::shared() {
    static ActionService* instance = new ActionService;
    return *instance;
}

ActionService::ActionDetectionResult ActionService::detectAndExecuteAction(const QString&) {
    return ActionDetectionResult::none();
}

void ActionService::fetchActions(QObject* context, std::function<void()> done) {
    Defaults& defaults = fetch_.defaults ? *fetch_.defaults : Defaults::shared();
    HttpSession& session = fetch_.session ? *fetch_.session : HttpSession::systemShared();
    const std::optional<Secret> token =
        fetch_.token ? fetch_.token() : APITokenService::shared().currentValidatedToken();
    HttpRequest request;
    request.url = ServiceEndpoints::apiUrl(defaults, QStringLiteral("/api/actions"));
    request.bearerToken = token.value_or(Secret());
    request.headers = {{"Accept", "application/json"}, {"User-Agent", AppInfo::userAgent().toUtf8()}};
    isLoading_ = true;
    errorMessage_.reset();
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    session.send(std::move(request), this, [this, guard, hasContext, done](const HttpResponse& r) {
        isLoading_ = false;
        // The catalogue itself is kept by the voice-action work; here only the outcome counts.
        if (r.failure)
            errorMessage_ = "Failed to fetch actions: " + r.failure->description;
        else if (r.status != 200)
            errorMessage_ = "Failed to fetch actions: HTTP " + QString::number(r.status);
        if (hasContext && !guard) return;
        if (done) done();
    });
}
