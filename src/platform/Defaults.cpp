#include "platform/Defaults.h"

#include "platform/CheckedNumber.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // Out of range or fractional: not an integer of ours; kept raw, never truncated.
        std::optional<qint64> n;
        if (payload.isDouble()) n = CheckedNumber::fromJson<qint64>(payload);
        if (payload.isString()) n = CheckedNumber::fromText<qint64>(payload.toString());
        if (n) return QVariant(*n);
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

// The size of a data value's own file, from its byte count alone: base64 text
// needs no escapes, so only the wrapper around it adds.
qsizetype dataDocumentSize(qsizetype bytes) {
    static const qsizetype wrapper = encodeDocument(encode(QVariant(QByteArray()))).size();
    return wrapper + 4 * ((bytes + 2) / 3);
}

// Temporary files carry this mark, so the next load knows which strays are ours.
const QString kTemporaryMark = QStringLiteral(".wt-tmp-");

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Writes to a private temporary file beside the target, flushes it to disk and
// renames it over the target, then flushes the folder, so a kill at any point
// leaves either the old or the new file, never a mix.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    const QString temporary =
        path + kTemporaryMark + QString::number(QRandomGenerator::global()->generate64(), 36);
    const QByteArray tmpName = QFile::encodeName(temporary);
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("Cannot write %1: %2").arg(temporary, systemError());
        return false;
    }
    auto fail = [&](const QString& what) {
        *error = QStringLiteral("%1 %2: %3").arg(what, temporary, systemError());
        ::close(fd);
        ::unlink(tmpName.constData());
        return false;
    };
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(QStringLiteral("Cannot write"));
        done += n;
    }
    if (::fsync(fd) != 0) return fail(QStringLiteral("Cannot flush"));
    if (::close(fd) != 0) {
        *error = QStringLiteral("Cannot close %1: %2").arg(temporary, systemError());
        ::unlink(tmpName.constData());
        return false;
    }
    if (::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("Cannot replace %1: %2").arg(path, systemError());
        ::unlink(tmpName.constData());
        return false;
    }
    const int dirFd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void makePrivate(const QString& path, mode_t mode) {
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Takes away what group and others may do, and leaves the owner's bits alone: a
// folder the user made read-only stays read-only.
void narrowToOwner(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) return;
    if ((info.st_mode & 077) != 0) ::chmod(name.constData(), info.st_mode & 0700);
}

// The whole file, or false with the reason it could not be read.
bool readWhole(const QString& path, QByteArray* bytes, QString* reason) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *reason = systemError();
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("it is not a regular file");
        ::close(fd);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = systemError();
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes->append(buffer, n);
    }
    ::close(fd);
    return true;
}

bool makePrivateFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return true;
    if (!QDir().mkpath(path)) return false;
    makePrivate(path, 0700);
    return true;
}

QString largeValuePath(const QString& valuesDir, const QString& key) {
    // Percent-encoding keeps the file name readable and free of path separators.
    const QString safe = QString::fromLatin1(QUrl::toPercentEncoding(key, QByteArray(), "/\\.~"));
    return QDir(valuesDir).filePath(safe + ".json");
}

// The first of "<file>.damaged", "<file>.damaged-2", ... that does not exist yet.
QString freeDamagedName(const QString& file) {
    QString candidate = file + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(candidate); ++n) candidate = file + QStringLiteral(".damaged-%1").arg(n);
    return candidate;
}
}  // namespace

// What the writer thread is handed: the whole state of one moment (implicitly
// shared, so taking it costs nothing) and what changed since the previous hand-off.
struct WriteJob {
    QHash<QString, QVariant> stored;
    QHash<QString, QJsonValue> undecoded;
    QSet<QString> unreadableLarge;
    QSet<QString> lazyLarge;
    QSet<QString> keys;  // set or removed
    bool main = false;   // the main file must be rewritten whatever the keys

    // A newer snapshot replaces this one; what changed adds up.
    void absorb(WriteJob&& newer) {
        stored = std::move(newer.stored);
        undecoded = std::move(newer.undecoded);
        unreadableLarge = std::move(newer.unreadableLarge);
        lazyLarge = std::move(newer.lazyLarge);
        keys.unite(newer.keys);
        main = main || newer.main;
    }
};

// The writer thread and what it shares with the owner, under its mutex. One job
// waits at most: a hand-off while one is waiting merges into it, so a burst, or
// everything that changes during a slow write, becomes one write of the newest state.
struct Defaults::Writer {
    std::mutex mutex;
    std::condition_variable wake;      // the thread: a job or the stop
    std::condition_variable finished;  // synchronize(): a job done
    WriteJob pending;
    bool hasPending = false;
    bool stop = false;
    quint64 handedOff = 0;  // number of the newest job handed off
    quint64 written = 0;    // number of the newest job done
    bool lastOk = true;
    bool failing = false;  // since the last success: writeFailed is told once per run
    QString lastError;
    std::function<void(const QString&)> beforeFileWrite;

    // Fixed before the thread starts.
    QString directory;
    QString domain;
    QString mainFile;
    QString valuesDir;

    // The thread's own, after load(): keys whose value lives in its own file, what
    // a failed write left to retry, value files to remove once the main file no
    // longer lists them.
    QSet<QString> largeOnDisk;
    QSet<QString> retryKeys;
    bool retryMain = false;
    QSet<QString> filesToRemove;

    std::thread thread;

    void run(Defaults* owner);
    bool write(const WriteJob& job, const std::function<void(const QString&)>& hook, QString* error);
    void setError(const QString& text) {
        std::lock_guard lock(mutex);
        lastError = text;
    }
};

void Defaults::Writer::run(Defaults* owner) {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stop || hasPending; });
        if (!hasPending) return;  // stopped, nothing left
        WriteJob job = std::exchange(pending, WriteJob{});
        hasPending = false;
        const quint64 number = handedOff;
        const auto hook = beforeFileWrite;
        lock.unlock();
        QString error;
        const bool ok = write(job, hook, &error);
        lock.lock();
        written = number;
        lastOk = ok;
        if (!ok) lastError = error;
        const bool newlyFailing = !ok && !failing;
        failing = !ok;
        finished.notify_all();
        if (newlyFailing) {
            // Told on the owner's thread; dropped with the owner if it is gone by then.
            QMetaObject::invokeMethod(owner, [owner, error] { owner->reportWriteFailure(error); }, Qt::QueuedConnection);
        }
    }
}

bool Defaults::Writer::write(const WriteJob& job, const std::function<void(const QString&)>& hook,
                             QString* error) {
    QSet<QString> keys = std::exchange(retryKeys, {});
    keys.unite(job.keys);
    bool main = std::exchange(retryMain, false) || job.main;
    if (!makePrivateFolder(directory)) {
        *error = QStringLiteral("Cannot create %1").arg(directory);
        retryKeys = keys;
        retryMain = main;
        return false;
    }
    const auto replace = [&](const QString& path, const QByteArray& bytes) {
        if (hook) hook(path);
        return writeAtomically(path, bytes, error);
    };
    bool ok = true;
    // Large values first, so the main file never lists a key whose file is missing.
    for (const QString& key : std::as_const(keys)) {
        const auto it = job.stored.constFind(key);
        if (it != job.stored.constEnd()) {
            // A data value is sized by its byte count and encoded once, here or in the main file.
            const bool isData = it->metaType().id() == QMetaType::QByteArray;
            QByteArray bytes;
            if (!isData) bytes = encodeDocument(encode(*it));
            const bool large = isData ? dataDocumentSize(it->toByteArray().size()) > kLargeValueBytes
                                      : bytes.size() > kLargeValueBytes;
            if (large) {
                if (isData) bytes = encodeDocument(encode(*it));
                makePrivateFolder(valuesDir);
                if (replace(largeValuePath(valuesDir, key), bytes)) {
                    filesToRemove.remove(key);
                    if (!largeOnDisk.contains(key)) {
                        largeOnDisk.insert(key);
                        main = true;  // the list of large keys changes
                    }
                } else {
                    ok = false;
                    retryKeys.insert(key);
                    // Never written on its own yet: the main file holds it meanwhile.
                    if (!largeOnDisk.contains(key)) main = true;
                }
                continue;
            }
        }
        // Small now, or gone: its own file goes once the main file no longer lists it.
        if (largeOnDisk.remove(key)) filesToRemove.insert(key);
        main = true;
    }
    if (!main) return ok;
    QJsonObject values;
    QJsonArray large;
    for (auto it = job.stored.constBegin(); it != job.stored.constEnd(); ++it) {
        if (largeOnDisk.contains(it.key()))
            large.append(it.key());
        else
            values.insert(it.key(), encode(it.value()));
    }
    for (const QString& key : std::as_const(job.unreadableLarge)) large.append(key);
    for (const QString& key : std::as_const(job.lazyLarge)) large.append(key);
    for (auto it = job.undecoded.constBegin(); it != job.undecoded.constEnd(); ++it) values.insert(it.key(), it.value());
    const QJsonObject root{{"domain", domain}, {"values", values}, {"large", large}};
    if (!replace(mainFile, QJsonDocument(root).toJson(QJsonDocument::Indented))) {
        retryMain = true;
        return false;
    }
    for (const QString& key : std::as_const(filesToRemove)) QFile::remove(largeValuePath(valuesDir, key));
    filesToRemove.clear();
    return ok;
}

Defaults::Defaults(QString directory, QString domain, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), domain_(std::move(domain)),
      writer_(std::make_unique<Writer>()) {
    mainFile_ = QDir(directory_).filePath(domain_ + ".json");
    valuesDir_ = QDir(directory_).filePath(domain_ + ".values");
    writer_->directory = directory_;
    writer_->domain = domain_;
    writer_->mainFile = mainFile_;
    writer_->valuesDir = valuesDir_;
    // Earlier versions created these readable by everyone.
    if (QFileInfo(directory_).isDir()) narrowToOwner(directory_);
    if (QFileInfo(valuesDir_).isDir()) {
        narrowToOwner(valuesDir_);
        for (const QFileInfo& info : QDir(valuesDir_).entryInfoList(QDir::Files | QDir::Hidden))
            narrowToOwner(info.filePath());
    }
    if (QFileInfo(mainFile_).isFile()) narrowToOwner(mainFile_);
    load();
    writer_->thread = std::thread([writer = writer_.get(), this] { writer->run(this); });
}

Defaults::~Defaults() {
    synchronize();
    {
        std::lock_guard lock(writer_->mutex);
        writer_->stop = true;
    }
    writer_->wake.notify_one();
    writer_->thread.join();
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

void Defaults::reportProblem(const QString& text) {
    writer_->setError(text);
    Log::line(QStringLiteral("⚠️ Defaults: ") + text);
}

void Defaults::load() {
    trouble_.file = mainFile_;
    struct stat info {};
    if (::stat(QFile::encodeName(mainFile_).constData(), &info) != 0 && errno == ENOENT) {
        removeLeftovers();  // a first start
        return;
    }
    QByteArray bytes;
    QString reason;
    if (!readWhole(mainFile_, &bytes, &reason)) {
        // Whatever is in it is not known, so nothing may replace it, nor any value
        // file it may list.
        trouble_.kind = LoadTrouble::Kind::unreadable;
        trouble_.reason = reason;
        reportProblem(QStringLiteral("Settings file %1 could not be read (%2); it is left as it is and changes "
                                     "are not saved")
                          .arg(mainFile_, reason));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep the damaged file aside rather than overwrite the user's settings with
        // nothing; earlier copies stay. The value files are left alone and taken
        // in: they may be all that is left.
        const QString aside = freeDamagedName(mainFile_);
        QFile::copy(mainFile_, aside);
        makePrivate(aside, 0600);
        trouble_.kind = LoadTrouble::Kind::damaged;
        trouble_.keptCopy = aside;
        salvage(bytes);
        QString text = QStringLiteral("Settings file could not be read; a copy was kept at %1").arg(aside);
        if (trouble_.salvaged > 0) text += QStringLiteral("; %1 entries still read in it").arg(trouble_.salvaged);
        reportProblem(text);
        return;
    }
    const QJsonObject root = doc.object();
    const QJsonObject values = root.value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) keepEntry(it.key(), it.value());
    readLargeValues(root.value("large").toArray());
    removeLeftovers();
}

void Defaults::keepEntry(const QString& key, const QJsonValue& json) {
    // A key named twice (a damaged file read entry by entry): the copy that reads is
    // served, so it is the one written; the other stays in the damaged file's copy.
    if (auto decoded = decode(json)) {
        stored_.insert(key, *decoded);
        undecoded_.remove(key);
    } else if (!stored_.contains(key)) {
        undecoded_.insert(key, json);
    }
}

void Defaults::salvage(const QByteArray& bytes) {
    // Our file is indented by four: each entry of "values" starts with a key at
    // eight spaces and goes on at deeper lines, each key of "large" stands alone at
    // eight. Every entry that still parses on its own is kept; the rest is in the copy.
    enum class Section { other, values, large } section = Section::other;
    QByteArray entry;
    const auto takeEntry = [&] {
        QByteArray text = entry.trimmed();
        entry.clear();
        if (text.endsWith(',')) text.chop(1);
        if (text.isEmpty()) return;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson("{" + text + "}", &error);
        const QJsonObject object = doc.object();
        if (error.error != QJsonParseError::NoError || !doc.isObject() || object.size() != 1) return;
        const auto member = object.begin();
        keepEntry(member.key(), member.value());
        ++trouble_.salvaged;
    };
    QJsonArray largeKeys;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.startsWith("    \"")) {
            takeEntry();
            section = line.startsWith("    \"values\":") ? Section::values
                      : line.startsWith("    \"large\":") ? Section::large
                                                           : Section::other;
            continue;
        }
        if (section == Section::values) {
            if (line.startsWith("        \"")) {
                takeEntry();
                entry = line;
            } else if (line.startsWith("        ") && !entry.isEmpty()) {
                entry += '\n' + line;
            } else {
                takeEntry();
            }
        } else if (section == Section::large && line.startsWith("        \"")) {
            QByteArray text = line.trimmed();
            if (text.endsWith(',')) text.chop(1);
            const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]");
            if (doc.isArray() && doc.array().size() == 1 && doc.array().first().isString())
                largeKeys.append(doc.array().first());
        }
    }
    takeEntry();
    // Every value file of the folder too, whether or not the damaged list still names it.
    for (const QFileInfo& info : QDir(valuesDir_).entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
        const QString key = QUrl::fromPercentEncoding(info.completeBaseName().toLatin1());
        if (largeValuePath(valuesDir_, key) != info.filePath() || largeKeys.contains(key)) continue;
        largeKeys.append(key);
    }
    for (const QJsonValue& key : std::as_const(largeKeys)) stored_.remove(key.toString());
    readLargeValues(largeKeys);
    // What was kept is written at the next change, replacing the damaged file.
    dirtyMain_ = true;
}

void Defaults::readLargeValues(const QJsonArray& keys) {
    // The main file lists their keys; each has its own file, read when the key is
    // first used, so a long history costs the start nothing.
    for (const QJsonValue& keyValue : keys) {
        if (!keyValue.isString()) continue;
        const QString key = keyValue.toString();
        lazyLarge_.insert(key);
        writer_->largeOnDisk.insert(key);  // before the writer starts
    }
}

void Defaults::readLazily(const QString& key) const {
    {
        QReadLocker locker(&lock_);
        if (!lazyLarge_.contains(key)) return;
    }
    // One reader at a time; others keep reading every other key meanwhile.
    std::lock_guard reading(lazyMutex_);
    {
        QReadLocker locker(&lock_);
        if (!lazyLarge_.contains(key)) return;  // read by the one before
    }
    const QString path = largeValuePath(valuesDir_, key);
    QFile valueFile(path);
    std::optional<QVariant> decoded;
    bool opened = valueFile.open(QIODevice::ReadOnly);
    if (opened) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(valueFile.readAll(), &error);
        valueFile.close();
        if (error.error == QJsonParseError::NoError && doc.isObject()) decoded = decode(doc.object().value("value"));
    }
    auto* self = const_cast<Defaults*>(this);
    QString problem;
    bool servedCopy = false;
    {
        QWriteLocker locker(&lock_);
        // Set or removed while it was read: the newer value stands.
        if (!self->lazyLarge_.remove(key)) return;
        if (decoded) {
            self->stored_.insert(key, *decoded);
            return;
        }
        // The main file named it among its values too: that copy is served, and written
        // in place of the listing; the file that did not read goes aside all the same.
        servedCopy = self->stored_.contains(key);
        if (servedCopy)
            self->dirtyKeys_.insert(key);
        else
            self->unreadableLarge_.insert(key);
        if (!opened && !(servedCopy && QFileInfo::exists(path))) {
            problem = QStringLiteral("The value of %1 is missing (%2)").arg(key, path);
        } else {
            // Renamed, so that no later write of the key can replace the only copy. Under
            // the lock: no write of this key can be under way before a set, which waits.
            const QString aside = path + QStringLiteral(".unreadable-") +
                                  QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz");
            QFile::rename(path, aside);
            problem = QStringLiteral("The value of %1 could not be read; it was kept at %2").arg(key, aside);
        }
    }
    self->reportProblem(problem);
    if (servedCopy) self->scheduleWrite();
}

void Defaults::readAllLazily() const {
    QStringList keys;
    {
        QReadLocker locker(&lock_);
        keys = QStringList(lazyLarge_.begin(), lazyLarge_.end());
    }
    for (const QString& key : std::as_const(keys)) readLazily(key);
}

void Defaults::removeLeftovers() {
    // Temporary files of a write that was killed before its rename.
    const QString pattern = QStringLiteral("*") + kTemporaryMark + QStringLiteral("*");
    for (const QString& dir : {directory_, valuesDir_}) {
        for (const QFileInfo& info : QDir(dir).entryInfoList({pattern}, QDir::Files | QDir::Hidden))
            QFile::remove(info.filePath());
    }
    // Value files the main file no longer lists: left by a kill between the main
    // file's rewrite and their removal.
    QSet<QString> listed;
    for (const QString& key : std::as_const(writer_->largeOnDisk)) listed.insert(largeValuePath(valuesDir_, key));
    for (const QString& key : std::as_const(unreadableLarge_)) listed.insert(largeValuePath(valuesDir_, key));
    for (const QFileInfo& info : QDir(valuesDir_).entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
        if (!listed.contains(info.filePath())) QFile::remove(info.filePath());
    }
}

QVariant Defaults::value(const QString& key) const {
    readLazily(key);
    QReadLocker locker(&lock_);
    auto it = stored_.constFind(key);
    if (it != stored_.constEnd()) return *it;
    return registered_.value(key);
}

bool Defaults::contains(const QString& key) const {
    readLazily(key);
    QReadLocker locker(&lock_);
    return stored_.contains(key) || registered_.contains(key);
}

bool Defaults::containsStored(const QString& key) const {
    readLazily(key);
    QReadLocker locker(&lock_);
    return stored_.contains(key);
}

QStringList Defaults::storedKeys() const {
    readAllLazily();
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
        unreadableLarge_.remove(key);
        lazyLarge_.remove(key);  // replaced unread
        dirtyKeys_.insert(key);  // the writer tells large from small
    }
    scheduleWrite();
    emit valueChanged(key);
    return true;
}

void Defaults::remove(const QString& key) {
    {
        QWriteLocker locker(&lock_);
        const bool hadUndecoded = undecoded_.remove(key) > 0;
        const bool hadUnreadable = unreadableLarge_.remove(key);
        const bool hadLazy = lazyLarge_.remove(key);
        if (!stored_.remove(key) && !hadUndecoded && !hadUnreadable && !hadLazy) return;
        dirtyKeys_.insert(key);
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
    // A burst of changes in one turn of the loop is one hand-off.
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                QWriteLocker locker(&lock_);
                writeScheduled_ = false;
                // Held back while the main file could not be read at all.
                if (trouble_.kind == LoadTrouble::Kind::unreadable) return;
                if (!dirtyMain_ && dirtyKeys_.isEmpty()) return;
            }
            handOff();
        },
        Qt::QueuedConnection);
}

quint64 Defaults::handOff() {
    WriteJob job;
    {
        QWriteLocker locker(&lock_);
        job.stored = stored_;
        job.undecoded = undecoded_;
        job.unreadableLarge = unreadableLarge_;
        job.lazyLarge = lazyLarge_;
        job.keys = std::exchange(dirtyKeys_, {});
        job.main = std::exchange(dirtyMain_, false);
    }
    quint64 number = 0;
    {
        std::lock_guard lock(writer_->mutex);
        if (writer_->hasPending)
            writer_->pending.absorb(std::move(job));
        else
            writer_->pending = std::move(job);
        writer_->hasPending = true;
        number = ++writer_->handedOff;
    }
    writer_->wake.notify_one();
    return number;
}

void Defaults::flush() {
    {
        QReadLocker locker(&lock_);
        if (trouble_.kind == LoadTrouble::Kind::unreadable) return;
        if (!dirtyMain_ && dirtyKeys_.isEmpty()) return;
    }
    handOff();
}

bool Defaults::synchronize() {
    bool unreadable = false;
    bool changed = false;
    {
        QReadLocker locker(&lock_);
        unreadable = trouble_.kind == LoadTrouble::Kind::unreadable;
        changed = dirtyMain_ || !dirtyKeys_.isEmpty();
    }
    if (!changed) {
        // Nothing new, nothing waiting, nothing failed to retry.
        std::lock_guard lock(writer_->mutex);
        if (!writer_->hasPending && writer_->written == writer_->handedOff && !writer_->failing) return true;
    }
    if (unreadable) {
        writer_->setError(QStringLiteral("Not saved: settings file %1 could not be read (%2)")
                              .arg(mainFile_, trouble_.reason));
        return false;
    }
    const quint64 number = handOff();
    std::unique_lock lock(writer_->mutex);
    writer_->finished.wait(lock, [&] { return writer_->written >= number; });
    return writer_->lastOk;
}

void Defaults::reportWriteFailure(const QString& reason) {
    Log::line(QStringLiteral("⚠️ Defaults: Changes are not being saved: ") + reason);
    emit writeFailed(reason);
}

void Defaults::setBeforeFileWriteForTesting(std::function<void(const QString& path)> hook) {
    std::lock_guard lock(writer_->mutex);
    writer_->beforeFileWrite = std::move(hook);
}

QString Defaults::lastError() const {
    std::lock_guard lock(writer_->mutex);
    return writer_->lastError;
}

Defaults::LoadTrouble Defaults::loadTrouble() const {
    QReadLocker locker(&lock_);
    return trouble_;
}
