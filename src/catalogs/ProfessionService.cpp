/*
 * Holds the professions in use, refreshes them over HTTP and keeps the user's choice in the
 * settings. Construction publishes the stored copy or the built-ins and queues a fetch. A reply
 * that decodes to a non-empty list replaces both the list and the stored copy; other outcomes
 * leave an error message. While the service lives, each fetch ends in finish, which clears the
 * loading flag, signals and then calls back. Parsing runs on a worker, but the members are changed
 * only on the service's own thread.
 */
#include "catalogs/ProfessionService.h"

#include "catalogs/ProfessionCatalog.h"

#include "app/AppInfo.h"
#include "platform/Defaults.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

ProfessionService::ProfessionService(Defaults* defaults, HttpSession* session, QObject* parent)
    : QObject(parent),
      defaults_(defaults ? *defaults : Defaults::shared()),
      session_(session ? *session : HttpSession::systemShared()) {
    // The signal sent from here comes before anyone can have connected, so a new user of the
    // service must read availableProfessions() once instead of waiting for changed().
    loadCachedProfessions();
    // Every creation fetches once, whatever the age of the copy.
    QMetaObject::invokeMethod(this, [this] { fetchProfessions(); }, Qt::QueuedConnection);
}

ProfessionService& ProfessionService::shared() {
    // The instance is never deleted, so it is not torn down during static destruction at exit. It
    // belongs to the thread of the first caller, and its queued calls need an event loop there.
    static ProfessionService* instance = new ProfessionService;
    return *instance;
}

QList<Profession> ProfessionService::defaultProfessions() {
    // "general" must stay first: getSelectedProfession takes the first entry as its last resort.
    // Both entries have missing lists, not empty ones, so getSpecialty finds nothing in them.
    return {
        {"general", "General / Default",
         "common words, proper names, places, organizations, people, companies, brands, products, locations, "
         "cities, countries, phone numbers, email addresses, websites, dates, times, numbers. General "
         "transcription terminology.",
         "Ensure correct spelling of common terms and proper nouns. Preserve original meaning and structure.",
         std::nullopt, std::nullopt},
        {"medical", "Medical / Healthcare Professionals",
         "diagnosis, prognosis, treatment, prescription, follow-up, clinical examination, medical history, "
         "differential diagnosis, diabetes mellitus, hypertension, myocardial infarction, stroke, COPD, asthma, "
         "pneumonia, infection, antibiotics, antivirals, dosage, frequency, duration, ECG, MRI, CT scan, X-ray, "
         "ultrasound, ICU, ER, IV, IM, oral medication, biopsy, pathology, radiology, surgery, anesthesia, "
         "milligrams, milliliters, contraindications, side effects, blood pressure, heart rate, oxygen "
         "saturation.",
         "You are a medical transcription correction engine. Correct spelling of medical terminology, drug names, "
         "conditions, procedures, and measurements. Never invent diagnoses, medications, procedures, or lab "
         "values. Never change dosages, units, or numbers. Preserve clinical intent.",
         std::nullopt, std::nullopt},
    };
}

void ProfessionService::sortProfessions(QList<Profession>& professions) {
    ProfessionCatalog::sortProfessions(professions);
}

std::optional<QList<Profession>> ProfessionService::parseReply(const QByteArray& body, QString* error) {
    return ProfessionCatalog::parseReply(body, error);
}

QByteArray ProfessionService::encodeCache(const QList<Profession>& professions) {
    return ProfessionCatalog::encodeCache(professions);
}

std::optional<QList<Profession>> ProfessionService::decodeCache(const QByteArray& data) {
    return ProfessionCatalog::decodeCache(data);
}

void ProfessionService::loadCachedProfessions() {
    const auto data = defaults_.dataValue(kCacheKey);
    // A missing copy and one that does not decode are treated alike: both give the built-ins.
    const auto cached = data ? decodeCache(*data) : std::nullopt;
    // An empty stored array is published as it is.
    availableProfessions_ = cached ? *cached : defaultProfessions();
    emit changed();
}

// Returns a copy, which stays valid when a later fetch replaces the list. "Medical" finds
// "medical"; if two keys differ only in case, the first in list order wins.
std::optional<Profession> ProfessionService::getProfession(const QString& key) const {
    const QString wanted = key.toLower();
    for (const Profession& p : availableProfessions_)
        if (p.key.toLower() == wanted) return p;
    return std::nullopt;
}

Profession ProfessionService::getSelectedProfession() const {
    const QString selected = defaults_.stringOr(kSelectedProfessionKey, QStringLiteral("general"));
    // A stored key that the list lacks is passed over but not erased, so the choice takes effect
    // again once a later catalogue contains it.
    if (auto p = getProfession(selected)) return *p;
    for (const Profession& p : availableProfessions_)
        if (p.key == QLatin1String("general")) return p;
    if (!availableProfessions_.isEmpty()) return availableProfessions_.first();
    return defaultProfessions().first();
}

void ProfessionService::setSelectedProfession(const QString& key) {
    defaults_.set(kSelectedProfessionKey, key);
    // A specialty key has meaning only within its profession. It is removed even when the same
    // profession is chosen again. The key is stored unchecked, and changed() is not emitted.
    defaults_.remove(kSelectedSpecialtyKey);
}

std::optional<Specialty> ProfessionService::getSpecialty(const QString& key, const Profession& profession) {
    if (!profession.specialties) return std::nullopt;
    for (const Specialty& s : *profession.specialties)
        if (s.key == key) return s;
    return std::nullopt;
}

void ProfessionService::finish(const std::function<void()>& done) {
    // The flag is cleared before the signal and the callback, so both see the fetch as ended, and
    // `done` may start another one.
    isLoading_ = false;
    emit changed();
    if (done) done();
}

void ProfessionService::fetchProfessions(std::function<void()> done) {
    isLoading_ = true;
    // The old message goes before the signal, so listeners see loading begin without an earlier
    // error.
    errorMessage_.reset();
    emit changed();

    const QUrl url = ServiceEndpoints::apiUrl(defaults_, kPath);
    if (!url.isValid() || !ServiceEndpoints::isPermittedRequestUrl(url)) {
        errorMessage_ = QStringLiteral("Invalid URL");
        // Queued so that `done` does not run inside the caller's own call. The message is already
        // set, but it is announced only when finish emits changed().
        QMetaObject::invokeMethod(this, [this, done = std::move(done)] { finish(done); }, Qt::QueuedConnection);
        return;
    }

    HttpRequest request;
    request.url = url;
    request.timeoutMs = kTimeoutMs;
    request.headers << qMakePair(QByteArray("User-Agent"), AppInfo::userAgent().toUtf8());
    session_.send(request, this, [this, done = std::move(done)](const HttpResponse& response) mutable {
        if (response.failure) {
            failWith(*response.failure);
            finish(done);
            return;
        }
        // Any status but 200 ends here, even another 2xx. The list in use stays as it is; the
        // stored copy is not reloaded, unlike after a transport failure.
        if (!response.isHttp() || response.status != 200) {
            errorMessage_ = QStringLiteral("Failed to fetch professions");
            finish(done);
            return;
        }
        // Decoding and both sorts run on a worker; the outcome is published here,
        // and not at all once this service is gone.
        struct Parsed {
            std::optional<QList<Profession>> professions;
            QString error;
        };
        // The worker gets its own handle on the body and does not capture `this`: `response` is
        // only a reference, and the service may be destroyed while parsing runs.
        QtConcurrent::run([body = response.body] {
            Parsed parsed;
            parsed.professions = parseReply(body, &parsed.error);
            return parsed;
        }).then(this, [this, done = std::move(done)](const Parsed& parsed) {
            if (!parsed.professions) {
                failWith(NetworkFailure::ofStatus(0, parsed.error));
            } else if (parsed.professions->isEmpty()) {
                // Nothing usable: the list in use stays and the copy is not replaced.
                errorMessage_ = QStringLiteral("Failed to fetch professions");
            } else {
                availableProfessions_ = *parsed.professions;
                // Written from the list just published, already sorted, so the next start shows
                // the same professions in the same order before its fetch ends.
                defaults_.set(kCacheKey, encodeCache(availableProfessions_));
            }
            finish(done);
        });
    });
}

// A transport or decoding failure republishes the copy (or the built-ins).
void ProfessionService::failWith(const NetworkFailure& failure) {
    // The message is set first because loadCachedProfessions emits changed(): listeners then see
    // the error and the reloaded list together, with isLoading still true. The finish that follows
    // emits a second time.
    errorMessage_ = NetworkErrorHandler::getUserFriendlyMessage(NetworkErrorHandler::classifyError(failure),
                                                                NetworkErrorContext::network);
    loadCachedProfessions();
}
