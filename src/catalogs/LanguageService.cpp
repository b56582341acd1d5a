/*
 * Holds the list of dictation languages in use, refreshes it over HTTP and stores the user's
 * choice. At start the list comes from the cache or the built-in table, so there is something to
 * show before a request returns. A successful fetch sorts the reply, publishes it, writes it to
 * the cache with a timestamp and then posts a notification. A transfer failure or unreadable reply
 * records an error and reloads the cached list; a wrong status or an empty reply leaves the list
 * as it is.
 */
#include "catalogs/LanguageService.h"

#include "account/UserSettingsService.h"
#include "app/AppInfo.h"
#include "app/NotificationCenter.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>

namespace {
const QString kDecodingFailure = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");

// Fractional seconds, the unit of both the stored timestamp and the maximum cache age it is
// compared with.
double secondsSince1970(const Clock& clock) { return static_cast<double>(clock.now().toMSecsSinceEpoch()) / 1000.0; }
}  // namespace

// `defaults` is used at once, so it must be set, and the age check and a fetch also need the clock
// and session. Notifications and the settings push may be left out.
LanguageService::LanguageService(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    if (!d_.defaults->stringValue(kSelectedLanguageKey)) d_.defaults->set(kSelectedLanguageKey, QStringLiteral("English"));
    loadCachedLanguages();
    if (d_.fetchOnCreation) {
        // From the event loop, so the creator holds the instance before the request goes out.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Decided when the event loop reaches it, not at construction. With the service as
                // context object, the call is dropped if the service is destroyed first.
                if (shouldFetchLanguages()) fetchLanguages();
            },
            Qt::QueuedConnection);
    }
}

// Created once and never deleted, so no destructor runs during exit, when the other singletons it
// points to may already be gone.
LanguageService& LanguageService::shared() {
    static LanguageService* instance = [] {
        Dependencies d;
        d.defaults = &Defaults::shared();
        d.clock = Platform::shared().clock;
        d.session = &HttpSession::systemShared();
        d.notifications = &NotificationCenter::shared();
        d.pushSettings = [](PushDone done) { UserSettingsService::shared().syncFromUserDefaults(std::move(done)); };
        return new LanguageService(std::move(d));
    }();
    return *instance;
}

// Returns a copy made under the lock, so callers can iterate it while another thread replaces the
// list.
QList<Language> LanguageService::availableLanguages() const {
    QReadLocker locker(&lock_);
    return availableLanguages_;
}

// The inner scope releases the write lock before the signal. A directly connected slot that calls
// availableLanguages() would otherwise wait on a lock its own thread holds.
void LanguageService::setAvailable(QList<Language> languages) {
    {
        QWriteLocker locker(&lock_);
        availableLanguages_ = std::move(languages);
    }
    emit availableLanguagesChanged();
}

void LanguageService::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

// Signals only on a change. A fetch clears the error first, so the same failure twice in a row is
// still announced each time.
void LanguageService::setError(std::optional<QString> message) {
    if (errorMessage_ == message) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void LanguageService::announce() {
    if (d_.notifications) d_.notifications->post(kUpdatedNotification);
}

bool LanguageService::shouldFetchLanguages() const {
    const QList<Language> languages = availableLanguages();
    if (languages.isEmpty()) {
        Log::line(QStringLiteral("📥 No languages available, fetching from API"));
        return true;
    }
    // A missing timestamp reads as 0, which makes the age the whole time since 1970. Running on
    // the built-in list with no cache therefore leads to a fetch.
    const double stamp = d_.defaults->doubleOr(kCacheTimestampKey, 0.0);
    // An age exactly at the limit still counts as fresh.
    if (secondsSince1970(*d_.clock) - stamp > kCacheMaxAgeSeconds) {
        Log::line(QStringLiteral("📥 Language cache expired (>1 hour), fetching fresh data"));
        return true;
    }
    Log::line(QStringLiteral("📋 Using cached languages (%1 languages)").arg(languages.size()));
    return false;
}

// Ignores the cache's age: an expired list is better than none until a fetch succeeds. A missing,
// unreadable or empty cache gives the built-in list.
void LanguageService::loadCachedLanguages() {
    if (const auto data = d_.defaults->dataValue(kCacheKey)) {
        if (auto cached = LanguageCatalog::languagesFromJson(*data); cached && !cached->isEmpty()) {
            setAvailable(std::move(*cached));
            return;
        }
    }
    setAvailable(LanguageCatalog::builtInLanguages());
}

// `done` may be empty; otherwise it runs after the outcome has been recorded, so it can read the
// new list or error.
void LanguageService::fetchLanguages(std::function<void()> done) {
    setLoading(true);
    setError(std::nullopt);
    // Wraps each outcome so that no path, early returns included, can forget to call `done`.
    auto finish = [this, done](auto&& step) {
        step();
        if (done) done();
    };

    const QUrl url = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/languages"));
    // Early failures are reported from the event loop, so `done` does not run inside this call,
    // whatever goes wrong.
    if (!url.isValid() || url.host().isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, finish] {
                finish([this] {
                    setError(QStringLiteral("Invalid URL"));
                    setLoading(false);
                });
            },
            Qt::QueuedConnection);
        return;
    }
    // Checked before a request is built, so nothing is sent to a URL the rule refuses.
    if (!ServiceEndpoints::isPermittedRequestUrl(url)) {
        const NetworkFailure refused = NetworkFailure::ofTransport(NetworkFailure::Transport::insecureConnectionRefused);
        QMetaObject::invokeMethod(
            this, [this, finish, refused] { finish([this, refused] { finishWithTransferFailure(refused); }); },
            Qt::QueuedConnection);
        return;
    }

    HttpRequest request;
    request.url = url;
    request.timeoutMs = kTimeoutMs;
    request.headers = {{"User-Agent", AppInfo::userAgent().toUtf8()}};
    d_.session->send(std::move(request), this, [this, finish](const HttpResponse& response) {
        // Capturing the response by reference works because finish() runs the step immediately,
        // within the handler.
        finish([this, &response] {
            if (response.failure) {
                finishWithTransferFailure(*response.failure);
                return;
            }
            // The service answered but not with a 200, so the list in use stays and the cache is
            // not reloaded.
            if (!response.isHttp() || response.status != 200) {
                setError(QStringLiteral("Failed to fetch languages"));
                setLoading(false);
                return;
            }
            std::optional<QList<Language>> languages = LanguageCatalog::languagesFromReply(response.body);
            if (!languages) {
                // An unreadable body takes the same path as a transport failure, with status 0 and
                // a fixed text for the log.
                finishWithTransferFailure(NetworkFailure::ofStatus(0, kDecodingFailure));
                return;
            }
            if (languages->isEmpty()) {
                // A catalogue without a language is no catalogue: keep what is in use.
                Log::line(QStringLiteral("⚠️ LanguageService: Empty language list received, keeping current list"));
                setError(QStringLiteral("Failed to fetch languages"));
                setLoading(false);
                return;
            }
            // Sorted before it is published and cached, so loadCachedLanguages() can use the
            // stored order as it is.
            LanguageCatalog::sortByDisplayName(*languages);
            setAvailable(*languages);
            setLoading(false);
            const QByteArray data = QJsonDocument(LanguageCatalog::toJson(*languages)).toJson(QJsonDocument::Compact);
            d_.defaults->set(kCacheKey, data);
            // Written only after a good reply. A failed fetch leaves the old stamp, so an expired
            // cache is still due for fetching.
            d_.defaults->set(kCacheTimestampKey, secondsSince1970(*d_.clock));
            announce();
        });
    });
}

// The user sees a message chosen by error type, while the failure's own description goes to the
// log.
void LanguageService::finishWithTransferFailure(const NetworkFailure& failure) {
    const NetworkErrorType type = NetworkErrorHandler::classifyError(failure);
    const QString message = NetworkErrorHandler::getUserFriendlyMessage(type, NetworkErrorContext::network);
    Log::line(QStringLiteral("❌ Network: ") + NetworkErrorHandler::getErrorTypeDescription(type) + QStringLiteral(": ") +
              failure.description);
    setError(message);
    setLoading(false);
    loadCachedLanguages();
}

std::optional<Language> LanguageService::getLanguage(const QString& byName) const {
    const QString wanted = byName.toLower();
    for (const Language& language : availableLanguages())
        if (language.name.toLower() == wanted) return language;
    return std::nullopt;
}

// Without an accent the old key must be removed. LanguageMapper reads the accent first, so a
// leftover "British English" would still give en-GB after the user had chosen Dutch. The name is
// stored as given, with no catalogue check.
void LanguageService::setSelectedLanguage(const QString& name, const std::optional<QString>& accent) {
    d_.defaults->set(kSelectedLanguageKey, name);
    if (accent)
        d_.defaults->set(kSelectedAccentKey, *accent);
    else
        d_.defaults->remove(kSelectedAccentKey);
    // Posted after both keys are written, so listeners read a matching pair, and before the push,
    // so they do not wait for the network.
    announce();
    if (!d_.pushSettings) return;
    // The result is only logged: the local choice stands even if the push fails.
    d_.pushSettings([](bool ok, std::optional<QString> message) {
        if (ok)
            Log::line(QStringLiteral("✅ LanguageService: Language synced to API"));
        else
            Log::line(QStringLiteral("⚠️ LanguageService: Failed to sync language to API: ") +
                      message.value_or(QStringLiteral("Unknown")));
    });
}

// Matches exactly and in lower case against twenty codes; anything else, an empty string included,
// gives English. The record has an empty accent list and no flag, so callers wanting those look
// its name up in the catalogue.
Language LanguageService::systemLanguageFor(const QString& languageCode) {
    static const char* const table[][2] = {
        {"en", "english"}, {"es", "spanish"},  {"fr", "french"},  {"de", "german"},     {"it", "italian"},
        {"pt", "portuguese"}, {"ru", "russian"}, {"ja", "japanese"}, {"ko", "korean"},  {"zh", "chinese"},
        {"ar", "arabic"},  {"hi", "hindi"},    {"nl", "dutch"},   {"sv", "swedish"},    {"no", "norwegian"},
        {"da", "danish"},  {"fi", "finnish"},  {"pl", "polish"},  {"tr", "turkish"},    {"th", "thai"},
    };
    for (const auto& row : table)
        if (languageCode == QLatin1String(row[0]))
            return Language{QString::fromLatin1(row[1]), languageCode, QList<LanguageAccent>{}, std::nullopt};
    return Language{QStringLiteral("english"), QStringLiteral("en"), QList<LanguageAccent>{}, std::nullopt};
}

Language LanguageService::detectSystemLanguage() {
    const QLocale system = QLocale::system();
    QString code = system.language() == QLocale::C || system.language() == QLocale::AnyLanguage
                       ? QString()
                       : QLocale::languageToCode(system.language(), QLocale::ISO639Part1);
    // Covers both a system without a real language and one whose language has no two-letter code.
    if (code.isEmpty()) code = QStringLiteral("en");
    return systemLanguageFor(code);
}
