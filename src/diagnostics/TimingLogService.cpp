/*
 * Dates each log line, prints it at once and hands it to a one-thread queue that appends it to a
 * file, restarting the file when it grows too large. The file is touched only on that queue, so
 * set-up, appends and the read for an upload run one after another in the order they were queued.
 * An upload reads and compresses there, then posts the result back to this object's thread to be
 * sent. Its progress and outcome go through log too, so they land in the same file.
 */
#include "diagnostics/TimingLogService.h"

#include "account/APITokenService.h"
#include "app/DeviceUUIDManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringList>
#include <QUuid>

namespace {
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}  // namespace

TimingLogService::TimingLogService(Clock& clock, QString filePath, QObject* parent)
    : TimingLogService(clock, std::move(filePath), SyncSetup{}, parent) {}

TimingLogService::TimingLogService(Clock& clock, QString filePath, SyncSetup sync, QObject* parent)
    : QObject(parent), clock_(clock), filePath_(std::move(filePath)), sync_(std::move(sync)) {
    // One thread makes the queue serial: tasks run in the order they were started, and setUpFile
    // and append need no lock on the file.
    fileQueue_.setMaxThreadCount(1);
    if (filePath_.isEmpty()) return;
    // First on the serial worker, so the header precedes every line logged from now on.
    // The header is dated now, at start-up, whenever the worker gets to it.
    fileQueue_.start([this, startHeader = header()] { setUpFile(startHeader); });
    Log::line(QStringLiteral("📝 TimingLogService: Logging to ") + filePath_);
}

TimingLogService::~TimingLogService() { fileQueue_.waitForDone(); }

TimingLogService& TimingLogService::shared() {
    // Created on first use and never deleted, so the destructor's wait does not happen at exit;
    // flush is the way to wait for its pending lines.
    static TimingLogService* instance = [] {
        SyncSetup sync;
        sync.defaults = &Defaults::shared();
        sync.session = [] { return &HttpSession::systemShared(); };
        sync.deviceId = [] { return DeviceUUIDManager::shared().getOrCreateDeviceUUID(); };
        sync.token = [] { return APITokenService::shared().currentValidatedToken(); };
        sync.legacyFilePath = Defaults::standardDirectory() + QLatin1Char('/') + kLegacyFileName;
        const QString folder = logFolder();
        return new TimingLogService(*Platform::shared().clock,
                                    folder.isEmpty() ? QString() : folder + QLatin1Char('/') + kLogFileName,
                                    std::move(sync));
    }();
    return *instance;
}

QString TimingLogService::logFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home)) return {};
        state = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(state + QStringLiteral("/Wispertail/Logs"));
}

QString TimingLogService::dated(const QString& text) const {
    return QLatin1Char('[') + clock_.now().toLocalTime().toString(kDatePattern) + QStringLiteral("] ") + text;
}

QByteArray TimingLogService::header() const {
    const QByteArray rule(40, '=');
    return rule + "\nTIMING LOG SESSION STARTED\nDate: " +
           clock_.now().toLocalTime().toString(kDatePattern).toUtf8() + "\n" + rule + "\n";
}

void TimingLogService::setUpFile(const QByteArray& startHeader) {
    const QString& legacy = sync_.legacyFilePath;
    if (!legacy.isEmpty() && QFileInfo::exists(legacy)) {
        // No copy stays behind: moved when the file is new, dropped otherwise.
        PrivateFiles::makeFolder(QFileInfo(filePath_).absolutePath());
        // The rename is tried only when no current log exists; if it fails, the old log is removed
        // as well.
        if (QFileInfo::exists(filePath_) || !QFile::rename(legacy, filePath_)) QFile::remove(legacy);
    }
    PrivateFiles::makeFolder(QFileInfo(filePath_).absolutePath());
    const QFileInfo existing(filePath_);
    // Checked here although append checks too: append would write a header of its own before
    // startHeader, leaving two in the new file.
    if (existing.exists() && existing.size() > kMaxFileSizeBytes) {
        QFile::remove(filePath_);
        Log::line(QStringLiteral("📝 TimingLogService: Log file rotated (exceeded %1 bytes)").arg(existing.size()));
    }
    append(startHeader);
}

void TimingLogService::append(const QByteArray& text) {
    // The log names what the user dictated into and when: owner-only, whatever the umask.
    QFile file(filePath_);
    // These permissions apply only to a file that open creates, hence the separate call for an
    // existing one. If the open fails, the text is dropped.
    if (!file.open(QIODevice::Append, kOwnerOnly)) return;
    file.setPermissions(kOwnerOnly);  // a log left by an earlier version
    const qint64 size = file.size();
    // The size is taken before the write, so the file can pass the limit by one text: at 999,990
    // bytes a 100-byte line still goes in, making 1,000,090, and the next append starts afresh.
    if (size > kMaxFileSizeBytes) {
        // A long run starts afresh the way a start-up would.
        file.close();
        QFile::remove(filePath_);
        Log::line(QStringLiteral("📝 TimingLogService: Log file rotated (exceeded %1 bytes)").arg(size));
        if (!file.open(QIODevice::Append, kOwnerOnly)) return;
        file.write(header());
    }
    file.write(text);
}

// The line is dated once, so console and file show the same time. With several threads the file
// follows the order of queueing, which can differ slightly from the order of the dates.
void TimingLogService::log(const QString& message, const QString& category) {
    const QString line = dated(QLatin1Char('[') + category + QStringLiteral("] ") + message);
    Log::line(line);
    emit lineLogged(category, message);
    if (filePath_.isEmpty()) return;
    fileQueue_.start([this, bytes = line.toUtf8() + '\n'] { append(bytes); });
}

void TimingLogService::logE2ESummary(std::optional<std::int64_t> conversion, std::optional<std::int64_t> api,
                                     std::optional<std::int64_t> postApi, std::optional<std::int64_t> total) {
    // Stages without a value are left out: conversion 12 and total 480 give "Conversion: 12ms |
    // Total: 480ms".
    QStringList parts;
    if (conversion) parts << QStringLiteral("Conversion: %1ms").arg(*conversion);
    if (api) parts << QStringLiteral("API: %1ms").arg(*api);
    if (postApi) parts << QStringLiteral("Post-API: %1ms").arg(*postApi);
    if (total) parts << QStringLiteral("Total: %1ms").arg(*total);
    log(QStringLiteral("━━━ E2E SUMMARY: ") + parts.join(QStringLiteral(" | ")) + QStringLiteral(" ━━━"),
        QStringLiteral("E2E"));
}

// Also waits for a compression still running, but not for the upload it posts afterwards. Called
// from a task of this queue it would wait for itself.
void TimingLogService::flush() { fileQueue_.waitForDone(); }

void TimingLogService::startAutoSync() {
    // Dropping the earlier timer first keeps a repeated call from leaving two uploads per day.
    clock_.cancel(syncTimer_);
    syncTimer_ = clock_.repeating(kSyncIntervalMs, this, [this] { syncLogsToAPI(); });
    log(QStringLiteral("Log sync scheduler started (interval: 24h)"), QStringLiteral("SYNC"));
    Log::line(QStringLiteral("📤 Log sync scheduler started (every 24 hours)"));
}

std::optional<QByteArray> TimingLogService::rawDeflate(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    // qCompress gives a 4-byte length, then a zlib stream: a 2-byte header (no preset
    // dictionary), the DEFLATE data and a 4-byte Adler-32. The middle is raw DEFLATE,
    // which spares the build a zlib dependency of its own.
    const QByteArray wrapped = qCompress(data);
    constexpr qsizetype kPrefix = 4 + 2;
    constexpr qsizetype kTrailer = 4;
    // The wrapper takes 10 bytes, so a result of 110 bytes yields the 100 from offset 6; one no
    // longer than the wrapper holds no data and counts as a failure.
    if (wrapped.size() <= kPrefix + kTrailer) return std::nullopt;
    return wrapped.mid(kPrefix, wrapped.size() - kPrefix - kTrailer);
}

namespace {
// Carries the worker's result back by value. The default outcome covers a file that is empty or
// cannot be opened.
struct Compression {
    enum class Outcome { noData, failed, done } outcome = Outcome::noData;
    qsizetype originalSize = 0;
    QByteArray bytes;
};
}  // namespace

// The file is only read, not shortened, so an upload repeats the lines that earlier ones sent
// until a restart of the file drops them.
void TimingLogService::syncLogsToAPI() {
    const QString path = filePath_;
    const auto finish = [this](const Compression& c) {
        const QString category = QStringLiteral("SYNC");
        if (c.outcome == Compression::Outcome::failed)
            log(QStringLiteral("Compression failed: The log could not be compressed"), category);
        if (c.outcome != Compression::Outcome::done) {
            log(QStringLiteral("Sync skipped: No log data to compress"), category);
            return;
        }
        // The outcome is done only for non-empty data, so the divisor below is not zero; 3,000
        // bytes from 20,000 show as 15%. This line is logged after the file was read, so it is not
        // part of this upload.
        log(QStringLiteral("Compressed: %1 bytes → %2 bytes (%3%)")
                .arg(c.originalSize)
                .arg(c.bytes.size())
                .arg(c.bytes.size() * 100 / c.originalSize),
            category);
        upload(c.bytes);
    };
    if (path.isEmpty()) {
        finish(Compression{});
        return;
    }
    // On the file queue, so the upload sees every line logged before it started.
    fileQueue_.start([this, path, finish] {
        Compression c;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            if (!data.isEmpty()) {
                c.originalSize = data.size();
                const std::optional<QByteArray> deflated = rawDeflate(data);
                c.outcome = deflated ? Compression::Outcome::done : Compression::Outcome::failed;
                c.bytes = deflated.value_or(QByteArray());
            }
        }
        // The destructor waits for this queue, so `this` is alive here; the posted
        // call is dropped if the service goes before it runs.
        QMetaObject::invokeMethod(this, [finish, c] { finish(c); }, Qt::QueuedConnection);
    });
}

void TimingLogService::upload(const QByteArray& compressed) {
    const QString category = QStringLiteral("SYNC");
    const QString deviceId = sync_.deviceId ? sync_.deviceId() : QString();
    const QString fileName = QStringLiteral("timing_logs_") + deviceId + QLatin1Char('_') +
                             clock_.now().toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                             QStringLiteral(".gz");

    HttpSession* session = sync_.session ? sync_.session() : nullptr;
    const QUrl url = sync_.defaults ? ServiceEndpoints::apiUrl(*sync_.defaults, kSyncPath) : QUrl();
    // The address is checked before the token is looked up, so a refused one gets neither a
    // request nor a token.
    if (!session || !ServiceEndpoints::isPermittedRequestUrl(url)) {
        log(QStringLiteral("Sync failed: Invalid API URL"), category);
        return;
    }

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutMs = kSyncTimeoutMs;
    if (sync_.token)
        if (std::optional<Secret> token = sync_.token(); token && !token->isEmpty()) request.bearerToken = *token;

    // Header and body must use the same boundary, and it must not occur in the compressed bytes,
    // which a random UUID makes practically certain.
    const QByteArray boundary = (sync_.boundary ? sync_.boundary()
                                                : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                                    .toUtf8();
    request.headers.append({"Content-Type", "multipart/form-data; boundary=" + boundary});
    // A reference into the request, so the body must be complete before the request is moved into
    // send.
    QByteArray& body = request.body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"device_uuid\"\r\n\r\n";
    body += deviceId.toUtf8() + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"timing_logs\"; filename=\"" + fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: application/gzip\r\n\r\n";
    body += compressed + "\r\n";
    body += "--" + boundary + "--\r\n";

    // The monotonic clock keeps the duration right when the wall clock is set during the request.
    const std::int64_t started = clock_.monotonicMs();
    const qsizetype size = compressed.size();
    session->send(std::move(request), this, [this, started, size, fileName, category](const HttpResponse& response) {
        const std::int64_t elapsed = clock_.monotonicMs() - started;
        if (response.failure) {
            log(QStringLiteral("Sync failed: ") + response.failure->description, category);
            Log::line(QStringLiteral("❌ Log sync failed: ") + response.failure->description);
        } else if (response.status == 200 || response.status == 201) {
            log(QStringLiteral("Sync complete: %1 bytes → %2 in %3ms").arg(size).arg(fileName).arg(elapsed), category);
            Log::line(QStringLiteral("✅ Logs synced to API (%1 in %2ms)").arg(fileName).arg(elapsed));
        } else if (response.status > 0) {
            // Takes in every positive status but 200 and 201, other 2xx codes included; with
            // status 0 and no failure nothing is logged.
            log(QStringLiteral("Sync failed: HTTP %1").arg(response.status), category);
            Log::line(QStringLiteral("⚠️ Log sync failed: HTTP %1").arg(response.status));
        }
    });
}
