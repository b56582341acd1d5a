#include "catalogs/ProfessionService.h"

#include "app/AppInfo.h"
#include "platform/Defaults.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {
const QString kFormatError = QStringLiteral("The data couldn't be read because it isn't in the correct format.");

// By Unicode scalar values after canonical composition, so that upper case sorts before lower case.
bool labelLess(const QString& a, const QString& b) {
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// A required text member, or an optional one (absent or null gives empty text).
bool text(const QJsonObject& o, const char* name, bool required, QString* out) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isString()) {
        *out = v.toString();
        return true;
    }
    if (!required && (v.isUndefined() || v.isNull())) {
        out->clear();
        return true;
    }
    return false;
}

bool optionalTypes(const QJsonObject& o, std::optional<QStringList>* out) {
    const QJsonValue v = o.value("types");
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isArray()) return false;
    QStringList types;
    for (const QJsonValue& t : v.toArray()) {
        if (!t.isString()) return false;
        types << t.toString();
    }
    *out = types;
    return true;
}

QJsonObject specialtyJson(const Specialty& s) {
    return {{"key", s.key}, {"label", s.label}, {"whisper_prompt", s.whisperPrompt}, {"llm_prompt", s.llmPrompt}};
}
}  // namespace

ProfessionService::ProfessionService(Defaults* defaults, HttpSession* session, QObject* parent)
    : QObject(parent),
      defaults_(defaults ? *defaults : Defaults::shared()),
      session_(session ? *session : HttpSession::systemShared()) {
    loadCachedProfessions();
    // Every creation fetches once, whatever the age of the copy.
    QMetaObject::invokeMethod(this, [this] { fetchProfessions(); }, Qt::QueuedConnection);
}

ProfessionService& ProfessionService::shared() {
    static ProfessionService* instance = new ProfessionService;
    return *instance;
}

QList<Profession> ProfessionService::defaultProfessions() {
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
    std::stable_sort(professions.begin(), professions.end(), [](const Profession& a, const Profession& b) {
        const bool ag = a.key == QLatin1String("general");
        const bool bg = b.key == QLatin1String("general");
        if (ag != bg) return ag;
        if (ag) return false;
        return labelLess(a.label, b.label);
    });
}

std::optional<QList<Profession>> ProfessionService::parseReply(const QByteArray& body, QString* error) {
    auto bad = [error](const QString& why) -> std::optional<QList<Profession>> {
        if (error) *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return bad(kFormatError);
    QList<Profession> professions;
    const QJsonObject reply = doc.object();
    for (auto it = reply.begin(); it != reply.end(); ++it) {
        if (!it.value().isObject()) return bad(kFormatError);
        const QJsonObject o = it.value().toObject();
        Profession p;
        p.key = it.key();
        if (!text(o, "label", true, &p.label))
            return bad(QStringLiteral("The data couldn't be read because \"label\" is missing or not text."));
        if (!text(o, "whisper_prompt", false, &p.whisperPrompt) || !text(o, "llm_prompt", false, &p.llmPrompt) ||
            !optionalTypes(o, &p.types))
            return bad(kFormatError);
        const QJsonValue specialties = o.value("specialties");
        if (!specialties.isUndefined() && !specialties.isNull()) {
            if (!specialties.isObject()) return bad(kFormatError);
            QList<Specialty> list;
            const QJsonObject so = specialties.toObject();
            for (auto s = so.begin(); s != so.end(); ++s) {
                if (!s.value().isObject()) return bad(kFormatError);
                const QJsonObject sd = s.value().toObject();
                Specialty sp;
                sp.key = s.key();
                if (!text(sd, "label", true, &sp.label))
                    return bad(QStringLiteral("The data couldn't be read because \"label\" is missing or not text."));
                if (!text(sd, "whisper_prompt", false, &sp.whisperPrompt) ||
                    !text(sd, "llm_prompt", false, &sp.llmPrompt))
                    return bad(kFormatError);
                list << sp;
            }
            std::stable_sort(list.begin(), list.end(),
                             [](const Specialty& a, const Specialty& b) { return labelLess(a.label, b.label); });
            p.specialties = list;
        }
        professions << p;
    }
    sortProfessions(professions);
    return professions;
}

QByteArray ProfessionService::encodeCache(const QList<Profession>& professions) {
    QJsonArray array;
    for (const Profession& p : professions) {
        QJsonObject o{{"key", p.key}, {"label", p.label}, {"whisper_prompt", p.whisperPrompt},
                      {"llm_prompt", p.llmPrompt}};
        if (p.types) o.insert("types", QJsonArray::fromStringList(*p.types));
        if (p.specialties) {
            QJsonArray list;
            for (const Specialty& s : *p.specialties) list.append(specialtyJson(s));
            o.insert("specialties", list);
        }
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<Profession>> ProfessionService::decodeCache(const QByteArray& data) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<Profession> professions;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) return std::nullopt;
        const QJsonObject o = v.toObject();
        Profession p;
        if (!text(o, "key", true, &p.key) || !text(o, "label", true, &p.label) ||
            !text(o, "whisper_prompt", true, &p.whisperPrompt) || !text(o, "llm_prompt", true, &p.llmPrompt) ||
            !optionalTypes(o, &p.types))
            return std::nullopt;
        const QJsonValue specialties = o.value("specialties");
        if (!specialties.isUndefined() && !specialties.isNull()) {
            if (!specialties.isArray()) return std::nullopt;
            QList<Specialty> list;
            for (const QJsonValue& sv : specialties.toArray()) {
                if (!sv.isObject()) return std::nullopt;
                const QJsonObject so = sv.toObject();
                Specialty s;
                if (!text(so, "key", true, &s.key) || !text(so, "label", true, &s.label) ||
                    !text(so, "whisper_prompt", true, &s.whisperPrompt) ||
                    !text(so, "llm_prompt", true, &s.llmPrompt))
                    return std::nullopt;
                list << s;
            }
            p.specialties = list;
        }
        professions << p;
    }
    return professions;
}

void ProfessionService::loadCachedProfessions() {
    const auto data = defaults_.dataValue(kCacheKey);
    const auto cached = data ? decodeCache(*data) : std::nullopt;
    // An empty stored array is published as it is.
    availableProfessions_ = cached ? *cached : defaultProfessions();
    emit changed();
}

std::optional<Profession> ProfessionService::getProfession(const QString& key) const {
    const QString wanted = key.toLower();
    for (const Profession& p : availableProfessions_)
        if (p.key.toLower() == wanted) return p;
    return std::nullopt;
}

Profession ProfessionService::getSelectedProfession() const {
    const QString selected = defaults_.stringOr(kSelectedProfessionKey, QStringLiteral("general"));
    if (auto p = getProfession(selected)) return *p;
    for (const Profession& p : availableProfessions_)
        if (p.key == QLatin1String("general")) return p;
    if (!availableProfessions_.isEmpty()) return availableProfessions_.first();
    return defaultProfessions().first();
}

void ProfessionService::setSelectedProfession(const QString& key) {
    defaults_.set(kSelectedProfessionKey, key);
    defaults_.remove(kSelectedSpecialtyKey);
}

std::optional<Specialty> ProfessionService::getSpecialty(const QString& key, const Profession& profession) {
    if (!profession.specialties) return std::nullopt;
    for (const Specialty& s : *profession.specialties)
        if (s.key == key) return s;
    return std::nullopt;
}

void ProfessionService::finish(const std::function<void()>& done) {
    isLoading_ = false;
    emit changed();
    if (done) done();
}

void ProfessionService::fetchProfessions(std::function<void()> done) {
    isLoading_ = true;
    errorMessage_.reset();
    emit changed();

    const QUrl url = ServiceEndpoints::apiUrl(defaults_, kPath);
    if (!url.isValid() || !ServiceEndpoints::isPermittedRequestUrl(url)) {
        errorMessage_ = QStringLiteral("Invalid URL");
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
                defaults_.set(kCacheKey, encodeCache(availableProfessions_));
            }
            finish(done);
        });
    });
}

// A transport or decoding failure republishes the copy (or the built-ins).
void ProfessionService::failWith(const NetworkFailure& failure) {
    errorMessage_ = NetworkErrorHandler::getUserFriendlyMessage(NetworkErrorHandler::classifyError(failure),
                                                                NetworkErrorContext::network);
    loadCachedProfessions();
}
