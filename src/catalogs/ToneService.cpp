#include "catalogs/ToneService.h"

#include "app/NotificationCenter.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

namespace {
const QStringList kGroupOrder{"general", "professional", "informal", "emotional", "creative"};

bool readString(const QJsonObject& o, const char* name, QString* out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString()) {
        if (error) *error = QStringLiteral("The data couldn't be read because \"%1\" is missing or not text.").arg(name);
        return false;
    }
    *out = v.toString();
    return true;
}

// {"label": ..., "items": [...]}; `withKey` also reads an optional "key".
std::optional<ToneGroup> readGroup(const QJsonValue& value, bool withKey, QString* error) {
    if (!value.isObject()) {
        if (error) *error = QStringLiteral("The data couldn't be read because a tone group is not an object.");
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    ToneGroup group;
    if (!readString(o, "label", &group.label, error)) return std::nullopt;
    if (withKey && o.value("key").isString()) group.key = o.value("key").toString();
    const QJsonValue items = o.value("items");
    if (!items.isArray()) {
        if (error) *error = QStringLiteral("The data couldn't be read because \"items\" is missing or not a list.");
        return std::nullopt;
    }
    for (const QJsonValue& itemValue : items.toArray()) {
        if (!itemValue.isObject()) {
            if (error) *error = QStringLiteral("The data couldn't be read because a tone is not an object.");
            return std::nullopt;
        }
        const QJsonObject io = itemValue.toObject();
        ToneItem item;
        if (!readString(io, "key", &item.key, error) || !readString(io, "label", &item.label, error) ||
            !readString(io, "description", &item.description, error))
            return std::nullopt;
        group.items << item;
    }
    return group;
}
}  // namespace

ToneService::ToneService(Defaults* defaults, HttpSession* session, NotificationCenter* notifications,
                         QObject* parent)
    : QObject(parent),
      defaults_(defaults ? *defaults : Defaults::shared()),
      session_(session ? *session : HttpSession::systemShared()),
      notifications_(notifications ? *notifications : NotificationCenter::shared()) {
    loadTonesFromCache();
    if (toneGroups_.isEmpty()) {
        Log::line(QStringLiteral("ℹ️ No cached tones, loading defaults as initial state"));
        loadDefaultTones();
    }
}

ToneService& ToneService::shared() {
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
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error) *error = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
        return std::nullopt;
    }
    const QJsonObject reply = doc.object();
    // Every member must decode, even one under a key that is then dropped.
    QHash<QString, ToneGroup> byKey;
    for (auto it = reply.begin(); it != reply.end(); ++it) {
        auto group = readGroup(it.value(), false, error);
        if (!group) return std::nullopt;
        group->key = it.key();
        byKey.insert(it.key(), *group);
    }
    QList<ToneGroup> ordered;
    for (const QString& key : kGroupOrder)
        if (byKey.contains(key)) ordered << byKey.value(key);
    return ordered;
}

QByteArray ToneService::encodeCache(const QList<ToneGroup>& groups) {
    QJsonArray array;
    for (const ToneGroup& g : groups) {
        QJsonArray items;
        for (const ToneItem& i : g.items)
            items.append(QJsonObject{{"key", i.key}, {"label", i.label}, {"description", i.description}});
        // The key is stored too, so restored groups stay distinct; readers without it ignore it.
        array.append(QJsonObject{{"key", g.key}, {"label", g.label}, {"items", items}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<ToneGroup>> ToneService::decodeCache(const QByteArray& data, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        if (error) *error = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
        return std::nullopt;
    }
    QList<ToneGroup> groups;
    for (const QJsonValue& v : doc.array()) {
        auto group = readGroup(v, true, error);
        if (!group) return std::nullopt;
        groups << *group;
    }
    return groups;
}

void ToneService::loadTonesFromCache() {
    const auto data = defaults_.dataValue(kTonesCacheKey);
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
    if (!defaults_.set(kTonesCacheKey, encodeCache(groups)))
        Log::line(QStringLiteral("❌ Failed to cache tones: ") + defaults_.lastError());
}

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
                toneGroups_ = *groups;
                saveTonesToCache(toneGroups_);
                notifications_.post(kTonesLoaded);
            }
        }
        finish(done);
    });
}
