/*
 * Holds the current tone groups and refreshes them over HTTP. Construction fills the list from the
 * settings, or from the built-in groups when that yields nothing, so there is something to show
 * before the first fetch. A successful fetch replaces the list and then the stored copy, while a
 * failed one keeps the list on show and records a message. Each fetch ends in finish, which clears
 * the loading flag before it tells listeners and the caller.
 */
#include "catalogs/ToneService.h"

#include "app/NotificationCenter.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QMetaObject>

ToneService::ToneService(Defaults* defaults, HttpSession* session, NotificationCenter* notifications,
                         QObject* parent)
    : QObject(parent),
      defaults_(defaults ? *defaults : Defaults::shared()),
      session_(session ? *session : HttpSession::systemShared()),
      notifications_(notifications ? *notifications : NotificationCenter::shared()) {
    // Nobody can be connected to changed yet, so the signals sent from here reach no one; a new
    // user of the service has to read toneGroups() once by itself.
    loadTonesFromCache();
    // Tests the list rather than the result of loading, so a missing cache, an unreadable one and
    // one that decodes to no groups all end with the built-in groups.
    if (toneGroups_.isEmpty()) {
        Log::line(QStringLiteral("ℹ️ No cached tones, loading defaults as initial state"));
        loadDefaultTones();
    }
}

ToneService& ToneService::shared() {
    // Allocated once and never deleted, so no destructor runs at process exit while other objects
    // may still refer to it.
    static ToneService* instance = new ToneService;
    return *instance;
}

QList<ToneGroup> ToneService::builtInGroups() {
    return {
        {"general", "General", {{"default", "Default", "Balanced and neutral tone"}}},
        {"professional",
         "Professional",
         {{"formal", "Formal", "Strict and business-oriented"},
          {"professional", "Professional", "Polished and workplace-appropriate"},
          {"academic", "Academic", "Scholarly tone with clarity"}}},
        {"informal",
         "Informal",
         {{"casual", "Casual", "Relaxed everyday tone"}, {"friendly", "Friendly", "Warm and approachable"}}},
    };
}

std::optional<QList<ToneGroup>> ToneService::parseReply(const QByteArray& body, QString* error) {
    return ToneCatalog::parseReply(body, error);
}

QByteArray ToneService::encodeCache(const QList<ToneGroup>& groups) { return ToneCatalog::encodeCache(groups); }

std::optional<QList<ToneGroup>> ToneService::decodeCache(const QByteArray& data, QString* error) {
    return ToneCatalog::decodeCache(data, error);
}

void ToneService::loadTonesFromCache() {
    const auto data = defaults_.dataValue(kTonesCacheKey);
    // Having nothing stored is normal and stays silent; only a value that does not decode is
    // logged. Both cases leave toneGroups_ untouched.
    if (!data) return;
    QString error;
    auto groups = decodeCache(*data, &error);
    if (!groups) {
        Log::line(QStringLiteral("❌ Failed to load cached tones: ") + error);
        return;
    }
    toneGroups_ = *groups;
    emit changed();
}

void ToneService::loadDefaultTones() {
    toneGroups_ = builtInGroups();
    emit changed();
}

void ToneService::saveTonesToCache(const QList<ToneGroup>& groups) {
    // A failed write is only logged: the new groups stay in use in memory for this run.
    if (!defaults_.set(kTonesCacheKey, encodeCache(groups)))
        Log::line(QStringLiteral("❌ Failed to cache tones: ") + defaults_.lastError());
}

// Records the message and makes sure there is a list, but leaves isLoading_ set and does not run
// the callback, so the caller must still go on to finish.
void ToneService::fail(const QString& description) {
    errorMessage_ = QStringLiteral("Failed to load tones: ") + description;
    Log::line(QStringLiteral("❌ Error fetching tones: ") + description);
    if (!toneGroups_.isEmpty()) {
        Log::line(QStringLiteral("ℹ️ Keeping existing cached tones due to fetch error"));
    } else {
        Log::line(QStringLiteral("⚠️ No cached tones available, falling back to defaults"));
        loadDefaultTones();
    }
}

void ToneService::finish(const std::function<void()>& done) {
    isLoading_ = false;
    // The flag is cleared first, so slots reading isLoading() get false, and they run before the
    // caller's callback.
    emit changed();
    if (done) done();
}

void ToneService::fetchTones(std::function<void()> done) {
    isLoading_ = true;
    errorMessage_.reset();
    emit changed();

    const QUrl url = ServiceEndpoints::apiUrl(defaults_, kPath);
    if (!url.isValid() || !ServiceEndpoints::isPermittedRequestUrl(url)) {
        errorMessage_ = QStringLiteral("Invalid URL");
        // Queued so that the callback does not run before fetchTones has returned. With this
        // object as the context, Qt drops the call if the service is destroyed first. The message
        // is set directly here, so it lacks the prefix that fail adds, as in "Failed to load
        // tones: HTTP 503".
        QMetaObject::invokeMethod(this, [this, done = std::move(done)] { finish(done); }, Qt::QueuedConnection);
        return;
    }

    // A plain GET: no headers of its own, no token, the session's own time-out.
    HttpRequest request;
    request.url = url;
    session_.send(request, this, [this, done = std::move(done)](const HttpResponse& response) {
        if (response.failure) {
            const NetworkFailure& f = *response.failure;
            fail(f.description.isEmpty() ? NetworkFailure::describe(f.transport) : f.description);
        } else if (!response.isHttp()) {
            fail(QStringLiteral("Invalid response"));
        } else if (response.status != 200) {
            // Only 200 counts as success; another 2xx status such as 204 is reported as a failure
            // too.
            fail(QStringLiteral("HTTP ") + QString::number(response.status));
        } else {
            QString error;
            const auto groups = parseReply(response.body, &error);
            if (!groups) {
                fail(error);
            } else if (groups->isEmpty()) {
                // Nothing usable: keep what is shown rather than cache an empty list.
                fail(QStringLiteral("The reply holds no tone groups."));
            } else {
                // The list is replaced before kTonesLoaded is posted, so a listener that reads
                // toneGroups() gets the new groups. At that moment isLoading() is still true,
                // because finish comes afterwards.
                toneGroups_ = *groups;
                saveTonesToCache(toneGroups_);
                notifications_.post(kTonesLoaded);
            }
        }
        finish(done);
    });
}
