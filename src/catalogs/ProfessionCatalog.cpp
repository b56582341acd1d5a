/*
 * Converts professions between the service's reply, the list in memory and the array kept in the
 * settings. The reply is an object keyed by profession, so parsing moves each key into its entry
 * and sorts the result. The stored form is an array, which keeps that order without sorting again.
 * Decoding is all or nothing in both directions: one malformed entry rejects the whole input. The
 * functions share no changeable state, so they can run on a worker thread.
 */
#include "catalogs/ProfessionCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {
const QString kFormatError = QStringLiteral("The data couldn't be read because it isn't in the correct format.");

// By Unicode scalar values after canonical composition, so that upper case sorts before lower case.
bool labelLess(const QString& a, const QString& b) {
    // Composition makes "e" plus a combining accent equal to the single accented letter. Whole
    // code points are compared because UTF-16 surrogates would put characters above U+FFFF before
    // those from U+E000 on. "Zebra" comes before "apple", as Z is 90 and a is 97.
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
    // Optional covers absence only: a number or an object under the name still fails.
    if (!required && (v.isUndefined() || v.isNull())) {
        out->clear();
        return true;
    }
    return false;
}

// Leaves `out` untouched when the member is absent or null, so a fresh Profession keeps nullopt,
// while [] gives a present but empty list. One entry that is not text rejects the whole list.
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

namespace ProfessionCatalog {

void sortProfessions(QList<Profession>& professions) {
    std::stable_sort(professions.begin(), professions.end(), [](const Profession& a, const Profession& b) {
        const bool ag = a.key == QLatin1String("general");
        const bool bg = b.key == QLatin1String("general");
        // Exactly one of the two is "general", and that one goes first. The match is exact, so a
        // key "General" is sorted by its label.
        if (ag != bg) return ag;
        // Two "general" entries must compare as equal; answering true both ways would break the
        // strict ordering that the sort requires.
        if (ag) return false;
        return labelLess(a.label, b.label);
    });
}

std::optional<QList<Profession>> parseReply(const QByteArray& body, QString* error) {
    // Lets each failure leave in one statement; `error` may be null when the caller wants no
    // reason.
    auto bad = [error](const QString& why) -> std::optional<QList<Profession>> {
        if (error) *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // An empty body ends here as a parse error, and so does valid JSON whose top level is an
    // array.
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
        // Absent or null leaves nullopt, whereas {} passes through the loop without a turn and
        // stores an empty list.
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
            // Specialties sort by label alone, with no leading place for "general". Equal labels
            // keep the order in which the object was walked.
            std::stable_sort(list.begin(), list.end(),
                             [](const Specialty& a, const Specialty& b) { return labelLess(a.label, b.label); });
            p.specialties = list;
        }
        professions << p;
    }
    sortProfessions(professions);
    return professions;
}

QByteArray encodeCache(const QList<Profession>& professions) {
    QJsonArray array;
    for (const Profession& p : professions) {
        QJsonObject o{{"key", p.key}, {"label", p.label}, {"whisper_prompt", p.whisperPrompt},
                      {"llm_prompt", p.llmPrompt}};
        // The member is left out when the list is missing, so that decodeCache returns nullopt
        // again; an empty list is written as [] and comes back empty.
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

std::optional<QList<Profession>> decodeCache(const QByteArray& data) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    // The top level must be an array here, so a raw service reply does not pass as a stored copy.
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<Profession> professions;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) return std::nullopt;
        const QJsonObject o = v.toObject();
        Profession p;
        // Prompts are required, unlike in parseReply, because encodeCache writes them even when
        // they are empty. A stored entry without one rejects the copy.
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
}  // namespace ProfessionCatalog
