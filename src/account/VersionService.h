#pragma once
#include "transcription/NetworkFailure.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class AlertPresenter;
class Clock;
class Defaults;
class HttpSession;

struct VersionResponse {
    QString currentVersion;
    QString latestVersion;
    QString buildHash;
    std::optional<QString> downloadUrl;
    std::optional<QString> releaseNotes;
    bool isUpdateRequired = false;
    bool isUpdateAvailable = false;
    friend bool operator==(const VersionResponse&, const VersionResponse&) = default;

    // None when a required member is missing or of the wrong type.
    static std::optional<VersionResponse> decode(const QByteArray& json);
};

// Why a check failed: a transport or decoding failure, or the service's own
// ("VersionService", code = HTTP status or 0).
struct VersionError {
    QString domain;
    int code = 0;
    QString description;
};

struct VersionCheckResult {
    std::optional<VersionResponse> response;
    std::optional<VersionError> error;
    bool ok() const { return response.has_value(); }
};

// Asks the service whether a newer build exists (on its own at most once a day,
// and on demand) and tells the user with an alert. Main thread only.
class VersionService : public QObject {
    Q_OBJECT
public:
    static inline const QString kLastCheckKey = QStringLiteral("LastVersionCheck");
    static constexpr qint64 kCheckIntervalSeconds = 86400;
    static constexpr int kTimeoutMs = 60'000;

    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        HttpSession* session = nullptr;
        AlertPresenter* alerts = nullptr;               // none: AlertPresenter::shared()
        std::function<void(const QUrl&)> openUrl;       // the default browser or handler
        std::function<void()> quit;                     // ends the application
    };

    // Starts a check when one is due (none recorded, or more than a day ago).
    explicit VersionService(Dependencies dependencies, QObject* parent = nullptr);
    static VersionService& shared();

    // Runs a check regardless of the interval; `done` gets its result.
    void checkForUpdates(std::function<void(const VersionCheckResult&)> done = {});
    QString getVersionStatus() const;
    // What can be said of updates from the checks of this run: nothing before the first,
    // "Checking for updates..." while one runs, "Could not check for updates" when the latest
    // failed (`lastError` has why), else the latest reply's verdict ("Up to date", ...). A
    // check of an earlier run is no ground: its date is kept, not its answer.
    QString statusText() const;
    // Why the latest check of this run failed; none after one that answered.
    const std::optional<VersionError>& lastError() const { return lastError_; }

    const std::optional<VersionResponse>& versionResponse() const { return versionResponse_; }
    bool isCheckingForUpdates() const { return isChecking_; }
    bool updateNotificationShown() const { return updateNotificationShown_; }
    // Cleared before a check the user asked for, so its update alert may show again.
    void setUpdateNotificationShown(bool shown);
    const std::optional<QDateTime>& lastCheckDate() const { return lastCheckDate_; }

    // The stored form of a check date, and its strict reading back.
    static QString encodeDate(const QDateTime& date);
    static std::optional<QDateTime> decodeDate(const QVariant& stored);

signals:
    void versionResponseChanged();
    void isCheckingForUpdatesChanged();
    void updateNotificationShownChanged();
    void lastCheckDateChanged();

private:
    void sendVersionRequest(std::function<void(VersionCheckResult)> done);
    void showUpdateAlert(const VersionResponse& response);
    void setChecking(bool checking);

    Dependencies deps_;
    std::optional<VersionResponse> versionResponse_;
    std::optional<VersionError> lastError_;
    bool isChecking_ = false;
    bool updateNotificationShown_ = false;
    std::optional<QDateTime> lastCheckDate_;
};
