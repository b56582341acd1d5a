#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {
Defaults* g_shared = nullptr;

// Integers beyond 2^53 do not survive a JSON number; they are kept as text.
constexpr qint64 kMaxExactJsonInteger = (qint64(1) << 53);

bool isIntegerType(int id) {
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

QJsonValue encode(const QVariant& v) {
    const int id = v.metaType().id();
    QJsonObject tagged;
    if (id == QMetaType::Bool) {
        tagged.insert("bool", v.toBool());
    } else if (isIntegerType(id)) {
        const qint64 n = v.toLongLong();
        if (n > kMaxExactJsonInteger || n < -kMaxExactJsonInteger)
            tagged.insert("int", QString::number(n));
        else
            tagged.insert("int", n);
    } else if (id == QMetaType::Double || id == QMetaType::Float) {
        tagged.insert("real", v.toDouble());
    } else if (id == QMetaType::QString) {
        tagged.insert("text", v.toString());
    } else if (id == QMetaType::QByteArray) {
        tagged.insert("data", QString::fromLatin1(v.toByteArray().toBase64()));
    } else if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        QJsonArray array;
        for (const QVariant& item : v.toList()) array.append(encode(item));
        tagged.insert("array", array);
    } else if (id == QMetaType::QVariantMap) {
        QJsonObject object;
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), encode(it.value()));
        tagged.insert("dict", object);
    }
    return tagged;
}

std::optional<QVariant> decode(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    if (o.size() != 1) return std::nullopt;
    const QString tag = o.begin().key();
    const QJsonValue payload = o.begin().value();
    if (tag == "bool" && payload.isBool()) return QVariant(payload.toBool());
    if (tag == "int") {
        if (payload.isDouble()) return QVariant(static_cast<qint64>(payload.toDouble()));
        if (payload.isString()) {
            bool ok = false;
            const qint64 n = payload.toString().toLongLong(&ok);
            if (ok) return QVariant(n);
        }
        return std::nullopt;
    }
    if (tag == "real" && payload.isDouble()) return QVariant(payload.toDouble());
    if (tag == "text" && payload.isString()) return QVariant(payload.toString());
    if (tag == "data" && payload.isString())
        return QVariant(QByteArray::fromBase64(payload.toString().toLatin1()));
    if (tag == "array" && payload.isArray()) {
        QVariantList list;
        for (const QJsonValue& item : payload.toArray()) {
            auto decoded = decode(item);
            if (!decoded) return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (tag == "dict" && payload.isObject()) {
        QVariantMap map;
        const QJsonObject object = payload.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded) return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

QByteArray encodeDocument(const QJsonValue& value) {
    QJsonObject wrapper{{"value", value}};
    return QJsonDocument(wrapper).toJson(QJsonDocument::Indented);
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
}  // namespace

Defaults::Defaults(QString directory, QString domain, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), domain_(std::move(domain)) {
    mainFile_ = QDir(directory_).filePath(domain_ + ".json");
    valuesDir_ = QDir(directory_).filePath(domain_ + ".values");
    load();
}

Defaults::~Defaults() {
    synchronize();
    if (g_shared == this) g_shared = nullptr;
}

Defaults& Defaults::shared() {
    if (!g_shared) {
        static Defaults fallback(standardDirectory());
        g_shared = &fallback;
    }
    return *g_shared;
}

void Defaults::setShared(Defaults* defaults) { g_shared = defaults; }

QString Defaults::standardDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("Wispertail");
}

QString Defaults::largeValuePath(const QString& key) const {
    // Percent-encoding keeps the file name readable and free of path separators.
    const QString safe = QString::fromLatin1(QUrl::toPercentEncoding(key, QByteArray(), "/\\.~"));
    return QDir(valuesDir_).filePath(safe + ".json");
}

void Defaults::load() {
    QFile file(mainFile_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep the damaged file aside rather than overwrite the user's settings with nothing.
        const QString aside = mainFile_ + ".damaged";
        QFile::remove(aside);
        QFile::copy(mainFile_, aside);
        lastError_ = QStringLiteral("Settings file could not be read; a copy was kept at %1").arg(aside);
        return;
    }
    const QJsonObject root = doc.object();
    const QJsonObject values = root.value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (auto decoded = decode(it.value()))
            stored_.insert(it.key(), *decoded);
        else
            undecoded_.insert(it.key(), it.value());
    }
    // Large values: the main file lists their keys; each has its own file.
    const QJsonArray large = root.value("large").toArray();
    for (const QJsonValue& keyValue : large) {
        const QString key = keyValue.toString();
        QFile valueFile(largeValuePath(key));
        if (!valueFile.open(QIODevice::ReadOnly)) continue;
        const QJsonObject wrapper = QJsonDocument::fromJson(valueFile.readAll()).object();
        if (auto decoded = decode(wrapper.value("value"))) {
            stored_.insert(key, *decoded);
            largeOnDisk_.insert(key);
        }
    }
}

QVariant Defaults::value(const QString& key) const {
    QReadLocker locker(&lock_);
    auto it = stored_.constFind(key);
    if (it != stored_.constEnd()) return *it;
    return registered_.value(key);
}

bool Defaults::contains(const QString& key) const {
    QReadLocker locker(&lock_);
    return stored_.contains(key) || registered_.contains(key);
}

bool Defaults::containsStored(const QString& key) const {
    QReadLocker locker(&lock_);
    return stored_.contains(key);
}

QStringList Defaults::storedKeys() const {
    QReadLocker locker(&lock_);
    return stored_.keys();
}

std::optional<bool> Defaults::boolValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::Bool) return v.toBool();
    return std::nullopt;
}

std::optional<qint64> Defaults::intValue(const QString& key) const {
    const QVariant v = value(key);
    if (isIntegerType(v.metaType().id())) return v.toLongLong();
    return std::nullopt;
}

std::optional<double> Defaults::doubleValue(const QString& key) const {
    const QVariant v = value(key);
    const int id = v.metaType().id();
    if (id == QMetaType::Double || id == QMetaType::Float || isIntegerType(id)) return v.toDouble();
    return std::nullopt;
}

std::optional<QString> Defaults::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

std::optional<QByteArray> Defaults::dataValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::QByteArray) return v.toByteArray();
    return std::nullopt;
}

std::optional<QVariantList> Defaults::arrayValue(const QString& key) const {
    const QVariant v = value(key);
    const int id = v.metaType().id();
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) return v.toList();
    return std::nullopt;
}

std::optional<QVariantMap> Defaults::dictionaryValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::QVariantMap) return v.toMap();
    return std::nullopt;
}

bool Defaults::isStorable(const QVariant& value) {
    const int id = value.metaType().id();
    if (id == QMetaType::Bool || isIntegerType(id) || id == QMetaType::Double || id == QMetaType::Float ||
        id == QMetaType::QString || id == QMetaType::QByteArray)
        return true;
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        for (const QVariant& item : value.toList())
            if (!isStorable(item)) return false;
        return true;
    }
    if (id == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!isStorable(it.value())) return false;
        return true;
    }
    return false;
}

bool Defaults::set(const QString& key, const QVariant& value) {
    if (!isStorable(value)) return false;
    QVariant normalized = value;
    if (value.metaType().id() == QMetaType::QStringList) normalized = QVariant(value.toList());
    if (value.metaType().id() == QMetaType::Float) normalized = QVariant(value.toDouble());
    if (isIntegerType(value.metaType().id())) normalized = QVariant(value.toLongLong());
    {
        QWriteLocker locker(&lock_);
        stored_.insert(key, normalized);
        undecoded_.remove(key);
        const bool large = encodeDocument(encode(normalized)).size() > kLargeValueBytes;
        if (large) {
            dirtyLarge_.insert(key);
            if (!largeOnDisk_.contains(key)) dirtyMain_ = true;  // the list of large keys changes
        } else {
            if (largeOnDisk_.contains(key)) dirtyLarge_.insert(key);  // file to remove
            dirtyMain_ = true;
        }
    }
    scheduleWrite();
    emit valueChanged(key);
    return true;
}

void Defaults::remove(const QString& key) {
    {
        QWriteLocker locker(&lock_);
        const bool hadUndecoded = undecoded_.remove(key) > 0;
        if (!stored_.remove(key) && !hadUndecoded) return;
        if (largeOnDisk_.contains(key)) dirtyLarge_.insert(key);
        dirtyMain_ = true;
    }
    scheduleWrite();
    emit valueChanged(key);
}

void Defaults::registerDefaults(const QVariantMap& values) {
    QWriteLocker locker(&lock_);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (isStorable(it.value())) registered_.insert(it.key(), it.value());
    }
}

void Defaults::scheduleWrite() {
    {
        QWriteLocker locker(&lock_);
        if (writeScheduled_) return;
        writeScheduled_ = true;
    }
    // Coalesces a burst of writes into one file replacement on the owner's thread.
    QMetaObject::invokeMethod(this, [this] { synchronize(); }, Qt::QueuedConnection);
}

bool Defaults::synchronize() {
    QWriteLocker locker(&lock_);
    writeScheduled_ = false;
    if (!dirtyMain_ && dirtyLarge_.isEmpty()) return true;
    if (!QDir().mkpath(directory_)) {
        lastError_ = QStringLiteral("Cannot create %1").arg(directory_);
        return false;
    }
    bool ok = true;
    QString error;
    // Large values first, so the main file never lists a key whose file is missing.
    for (const QString& key : std::as_const(dirtyLarge_)) {
        auto it = stored_.constFind(key);
        const QByteArray bytes = it == stored_.constEnd() ? QByteArray() : encodeDocument(encode(*it));
        if (it != stored_.constEnd() && bytes.size() > kLargeValueBytes) {
            QDir().mkpath(valuesDir_);
            if (writeAtomically(largeValuePath(key), bytes, &error)) {
                largeOnDisk_.insert(key);
            } else {
                ok = false;
                lastError_ = error;
            }
        } else if (largeOnDisk_.contains(key)) {
            largeOnDisk_.remove(key);
            dirtyMain_ = true;
        }
    }
    if (dirtyMain_) {
        QJsonObject values;
        QJsonArray large;
        for (auto it = stored_.constBegin(); it != stored_.constEnd(); ++it) {
            if (largeOnDisk_.contains(it.key()))
                large.append(it.key());
            else
                values.insert(it.key(), encode(it.value()));
        }
        for (auto it = undecoded_.constBegin(); it != undecoded_.constEnd(); ++it) values.insert(it.key(), it.value());
        QJsonObject root{{"domain", domain_}, {"values", values}, {"large", large}};
        if (writeAtomically(mainFile_, QJsonDocument(root).toJson(QJsonDocument::Indented), &error)) {
            dirtyMain_ = false;
        } else {
            ok = false;
            lastError_ = error;
        }
    }
    // Files of values that are no longer large (or gone) are removed once the main
    // file no longer points at them.
    if (!dirtyMain_) {
        for (const QString& key : std::as_const(dirtyLarge_)) {
            if (!largeOnDisk_.contains(key)) QFile::remove(largeValuePath(key));
        }
        if (ok) dirtyLarge_.clear();
    }
    return ok;
}

QString Defaults::lastError() const {
    QReadLocker locker(&lock_);
    return lastError_;
}
