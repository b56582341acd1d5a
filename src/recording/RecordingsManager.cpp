/*
 * Prepares the private folder for recordings and answers questions about its contents straight
 * from the disk. Construction starts the setup on another thread, and the methods that hand out or
 * read the folder go through recordingsDirectory, which waits for that setup to end. Listing and
 * totalling share one folder reader and one name filter, so both count the same names. A failed
 * setup is logged and not passed on, so callers still get a path and meet the error when they use
 * it.
 */
#include "recording/RecordingsManager.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "recording/NumberText.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Direct entries of the folder that are not hidden, or an error.
bool listFolder(const QString& folder, std::vector<QString>* names, QString* error) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder.toStdString()), ec);
    if (ec) {
        *error = QString::fromStdString(ec.message()) + QStringLiteral(": ") + folder;
        return false;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            *error = QString::fromStdString(ec.message()) + QStringLiteral(": ") + folder;
            return false;
        }
        const QString name = QString::fromStdString(it->path().filename().string());
        if (name.startsWith(QLatin1Char('.'))) continue;
        names->push_back(name);
    }
    return true;
}

}  // namespace

RecordingsManager::RecordingsManager(Clock& clock, QString dataLocation)
    : clock_(clock), dataLocation_(std::move(dataLocation)) {
    // The async launch policy forces a separate thread; a deferred task would run only at the
    // first wait, in the caller's thread.
    folders_ = std::async(std::launch::async, [this] { setupDirectories(); }).share();
}

// The setup task reads members through this, so they must stay alive until it has ended.
RecordingsManager::~RecordingsManager() { awaitFolders(); }

void RecordingsManager::awaitFolders() const { folders_.wait(); }

RecordingsManager& RecordingsManager::shared() {
    static RecordingsManager instance(*Platform::shared().clock);
    return instance;
}

QString RecordingsManager::appSupportDirectory() const {
    const QString base = dataLocation_.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             : dataLocation_;
    return QDir(base).filePath(QStringLiteral("Wispertail"));
}

// The path without the wait. The setup task has to use this one: calling recordingsDirectory from
// inside the task would make it wait for its own end and block forever.
QString RecordingsManager::recordingsPath() const {
    return QDir(appSupportDirectory()).filePath(recordingsFolderName);
}

QString RecordingsManager::recordingsDirectory() const {
    awaitFolders();
    return recordingsPath();
}

// The application folder comes first because the recordings folder lies inside it. If either
// cannot be made, the setup stops before listing or narrowing.
void RecordingsManager::setupDirectories() const {
    // The recordings are the user's voice: private folders, and the files earlier
    // versions left readable by everyone are narrowed.
    for (const QString& folder : {appSupportDirectory(), recordingsPath()}) {
        QString error;
        if (!PrivateFiles::makeFolder(folder, &error)) {
            Log::line(QStringLiteral("❌ Failed to create recordings directory: ") + error);
            return;
        }
    }
    std::vector<QString> names;
    QString error;
    if (listFolder(recordingsPath(), &names, &error)) {
        for (const QString& name : names) PrivateFiles::narrowFile(QDir(recordingsPath()).filePath(name));
    }
    Log::line(QStringLiteral("📁 Recordings directory ready at: ") + recordingsPath());
}

QString RecordingsManager::secondsText(double seconds) { return NumberText::shortest(seconds); }

QString RecordingsManager::createRecordingURL(const QString& prefix, const QString& extension) const {
    // Dividing by 1000.0 keeps the milliseconds: 1718000000123 becomes 1718000000.123, so prefix
    // "rec" and extension "wav" give "rec_1718000000.123.wav". The extension is passed without its
    // dot.
    const double seconds = static_cast<double>(clock_.now().toMSecsSinceEpoch()) / 1000.0;
    const QString name = prefix + QLatin1Char('_') + secondsText(seconds) + QLatin1Char('.') + extension;
    return QDir(recordingsDirectory()).filePath(name);
}

bool RecordingsManager::isRecordingName(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The last dot decides, so "a.b.wav" has the extension "wav". A dot at position 0 does not
    // count, which leaves ".wav" with none. The comparison below is case-sensitive: "a.WAV" is not
    // a recording.
    const QString extension = dot > 0 ? fileName.mid(dot + 1) : QString();
    if (extension != QLatin1String("m4a") && extension != QLatin1String("wav")) return false;
    if (fileName.startsWith(QLatin1Char('.'))) return false;
    if (fileName.contains(QLatin1String("metadata"))) return false;
    return !fileName.endsWith(QLatin1String(".json"));
}

QStringList RecordingsManager::sortNewestFirst(std::vector<Entry> entries) {
    // Two undated entries compare false both ways, so they are equal and the stable sort keeps
    // their order. Testing b first would put each before the other and break the strict ordering
    // std::stable_sort requires.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Undated entries count as the earliest moment, so they sort last.
        if (!a.created) return false;
        if (!b.created) return true;
        return *a.created > *b.created;
    });
    QStringList paths;
    for (const Entry& e : entries) paths << e.path;
    return paths;
}

QStringList RecordingsManager::getAllRecordings() const {
    const QString folder = recordingsDirectory();
    std::vector<QString> names;
    QString error;
    if (!listFolder(folder, &names, &error)) {
        Log::line(QStringLiteral("❌ Failed to get recordings: ") + error);
        // Callers cannot tell a folder that failed to list from an empty one; only the log shows
        // the difference.
        return {};
    }
    std::vector<Entry> entries;
    for (const QString& name : names) {
        if (!isRecordingName(name)) continue;
        const QString path = QDir(folder).filePath(name);
        const QFileInfo info(path);
        QDateTime created = info.birthTime();
        // Not every file system records a birth time. The metadata change time then stands in, and
        // it may be later than the creation.
        if (!created.isValid()) created = info.metadataChangeTime();
        entries.push_back({path, created.isValid() ? std::optional<QDateTime>(created) : std::nullopt});
    }
    return sortNewestFirst(std::move(entries));
}

qint64 RecordingsManager::getTotalRecordingsSize() const {
    const QString folder = recordingsDirectory();
    std::vector<QString> names;
    QString error;
    if (!listFolder(folder, &names, &error)) {
        Log::line(QStringLiteral("❌ Failed to calculate recordings size: ") + error);
        return 0;
    }
    qint64 total = 0;
    for (const QString& name : names) {
        if (!isRecordingName(name)) continue;
        std::error_code ec;
        const auto size = fs::file_size(fs::path(QDir(folder).filePath(name).toStdString()), ec);
        // A file whose size cannot be read, for example because it was removed after the listing,
        // adds nothing and does not stop the sum.
        if (!ec) total += static_cast<qint64>(size);
    }
    return total;
}
