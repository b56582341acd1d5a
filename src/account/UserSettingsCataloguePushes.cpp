// The styles and actions pushes: their own bodies, token rule and status rules.
#include "account/APITokenService.h"
#include "account/UserSettingsService.h"

#include "app/DeviceUUIDManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// An unset flag leaves its key out, so the body keeps "not given" apart from an explicit false.
void putFlag(QJsonObject& o, const char* key, std::optional<bool> value) {
    if (value) o.insert(QLatin1String(key), *value);
}
}  // namespace

// Each argument that is set adds its own key, so a caller can push the styles, the app rules or a
// single flag alone. A list that is set but empty still goes out as an empty array, while an unset
// list has no key at all.
void UserSettingsService::syncStylesToServer(std::optional<QList<Style>> styles,
                                             std::optional<QList<AppTranslationRule>> appRules,
                                             std::optional<bool> quickStyleEnabled,
                                             std::optional<bool> processingQuickStyleEnabled,
                                             std::optional<bool> translationQuickStyleEnabled,
                                             std::optional<bool> transcriptionQuickStyleEnabled, ResultCompletion done) {
    QJsonObject body{{"device_uuid", d_.deviceIds->getOrCreateDeviceUUID()}};
    if (styles) {
        QJsonArray list;
        for (const Style& s : *styles) list.append(s.toJson());
        body.insert("styles", list);
    }
    if (appRules) {
        QJsonArray list;
        for (const AppTranslationRule& r : *appRules) list.append(r.toJson());
        body.insert("app_styles", list);
    }
    putFlag(body, "quick_style_enabled", quickStyleEnabled);
    putFlag(body, "processing_quick_style_enabled", processingQuickStyleEnabled);
    putFlag(body, "translation_quick_style_enabled", translationQuickStyleEnabled);
    putFlag(body, "transcription_quick_style_enabled", transcriptionQuickStyleEnabled);
    // One count line serves both lists: the styles count wins when both are given, and a push of
    // flags alone logs 0 app rules.
    const QString countLine = styles ? QStringLiteral("📤 Syncing %1 styles to server...").arg(styles->size())
                                     : QStringLiteral("📤 Syncing %1 app rules to server...")
                                           .arg(appRules ? appRules->size() : 0);
    sendCatalogue(Catalogue::styles, std::move(body), countLine, std::move(done));
}

// The list is not optional here, unlike in the styles push, so "actions" is in the body even when
// it is empty.
void UserSettingsService::syncActionsToServer(QList<ActionPreference> actions, ResultCompletion done) {
    QJsonArray list;
    for (const ActionPreference& a : actions) list.append(a.toJson());
    QJsonObject body{{"device_uuid", d_.deviceIds->getOrCreateDeviceUUID()}, {"actions", list}};
    sendCatalogue(Catalogue::actions, std::move(body), QStringLiteral("📤 Syncing %1 actions to server...").arg(actions.size()),
                  std::move(done));
}

// Checks the URL, then the token; if either fails, `done` is called before this method returns and
// nothing is sent. Otherwise the reply handler calls it. These pushes use neither the in-flight
// flags nor isLoading_ and lastError_, so several can be under way at once and their outcome
// reaches the caller through `done` alone.
void UserSettingsService::sendCatalogue(Catalogue what, QJsonObject body, const QString& countLine,
                                        ResultCompletion done) {
    const bool styles = what == Catalogue::styles;
    const QString name = styles ? QStringLiteral("Styles") : QStringLiteral("Actions");
    auto fail = [done](UserSettingsError e) {
        if (done) done(false, SettingsPushFailure::of(e));
    };
    HttpRequest request;
    request.method = "POST";
    request.url = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/user"));
    // A QUrl can be valid without a host, as a bare path is, so the host is tested on its own.
    if (!request.url.isValid() || request.url.host().isEmpty()) return fail(UserSettingsError::of(UserSettingsError::Kind::invalidURL));
    request.timeoutMs = 60'000;
    request.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    // A missing token and an empty one both stop the push here, whereas send() goes on without a
    // bearer token.
    const std::optional<Secret> token = d_.tokens->currentValidatedToken();
    if (!token || token->isEmpty()) {
        Log::line(styles ? QStringLiteral("❌ No API token available for styles sync")
                         : QStringLiteral("❌ No API token available for actions sync"));
        return fail(UserSettingsError::of(UserSettingsError::Kind::noAPIToken));
    }
    request.bearerToken = *token;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    Log::line(countLine);
    // The handler holds copies of what it needs, because this method's locals may be gone when the
    // reply comes.
    d_.session->send(std::move(request), this, [styles, name, done](const HttpResponse& r) {
        auto finish = [&done](bool result, std::optional<SettingsPushFailure> failure) {
            if (done) done(result, std::move(failure));
        };
        if (r.failure) return finish(false, SettingsPushFailure::ofTransport(*r.failure));
        // A reply without a usable status gives false and no failure, so a caller must not assume
        // that false comes with a reason. checkReply reports invalidResponse for the same case.
        if (r.status <= 0) return finish(false, std::nullopt);
        Log::line(QStringLiteral("🌐 %1 sync response: HTTP %2").arg(name).arg(r.status));
        // 201 is a success for styles only. For actions it passes the tests below and ends as a
        // server error with status 201.
        if (r.status == 200 || (styles && r.status == 201)) {
            Log::line(QStringLiteral("✅ %1 synced successfully").arg(name));
            return finish(true, std::nullopt);
        }
        // 400 and 401 have kinds of their own, whose texts carry no number. Other statuses keep
        // theirs: 500 ends as "Server error (HTTP 500)".
        if (r.status == 400) {
            Log::line(QStringLiteral("❌ %1 sync failed: Bad request").arg(name));
            return finish(false, SettingsPushFailure::of(UserSettingsError::of(UserSettingsError::Kind::invalidData)));
        }
        if (r.status == 401) {
            Log::line(QStringLiteral("❌ %1 sync failed: Unauthorized").arg(name));
            return finish(false, SettingsPushFailure::of(UserSettingsError::of(UserSettingsError::Kind::unauthorized)));
        }
        Log::line(QStringLiteral("❌ %1 sync failed: HTTP %2").arg(name).arg(r.status));
        finish(false, SettingsPushFailure::of(UserSettingsError::server(r.status)));
    });
}
