#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <future>
#include <optional>
#include <vector>

class Clock;

// The folder the dictation recordings live in: names each new recording and
// lists and totals the recordings there. It deletes nothing. Paths are absolute
// local file paths. Holds no mutable state; any thread.
// The folders are made (and what is in them narrowed, a look at every recording)
// on a thread of their own, so a start does not wait on the disk for them;
// whatever hands out the folder's path waits for that first.
class RecordingsManager {
public:
    static inline const QString recordingsFolderName = QStringLiteral("Recordings");

    // `dataLocation` is the user's data folder (XDG_DATA_HOME); empty means the
    // standard one, looked up on every use. Starts creating the folders.
    explicit RecordingsManager(Clock& clock, QString dataLocation = {});
    ~RecordingsManager();
    RecordingsManager(const RecordingsManager&) = delete;
    RecordingsManager& operator=(const RecordingsManager&) = delete;

    static RecordingsManager& shared();

    // <data folder>/Wispertail
    QString appSupportDirectory() const;
    // Once the folders are set up (made, or found impossible to make).
    QString recordingsDirectory() const;
    // Blocks until the folders are set up.
    void awaitFolders() const;
    // <recordings folder>/<prefix>_<seconds since 1970>.<extension>; creates nothing.
    QString createRecordingURL(const QString& prefix, const QString& extension) const;
    // Newest first.
    QStringList getAllRecordings() const;
    qint64 getTotalRecordingsSize() const;

    // Whether a file of that name counts as a recording.
    static bool isRecordingName(const QString& fileName);
    // Seconds as the file name writes them: shortest exact decimal, with a fraction.
    static QString secondsText(double seconds);

    struct Entry {
        QString path;
        std::optional<QDateTime> created;
    };
    // Stable, newest first; entries without a date come last in their given order.
    static QStringList sortNewestFirst(std::vector<Entry> entries);

private:
    QString recordingsPath() const;
    void setupDirectories() const;

    Clock& clock_;
    QString dataLocation_;
    std::shared_future<void> folders_;  // last: set up once the members above are
};
