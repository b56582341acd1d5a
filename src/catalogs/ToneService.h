#pragma once
#include "catalogs/ToneCatalog.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Defaults;
class HttpSession;
class NotificationCenter;

// The translation tones offered to the user, grouped: the service's catalogue, its
// copy in the settings, or the built-in groups. Main thread only.
class ToneService : public QObject {
    Q_OBJECT
public:
    static inline const QString kTonesCacheKey = QStringLiteral("CachedTranslationTones");
    static inline const QString kTonesLoaded = QStringLiteral("TonesLoaded");
    static inline const QString kPath = QStringLiteral("/api/tones");

    // Absent collaborators are the process-wide ones.
    explicit ToneService(Defaults* defaults = nullptr, HttpSession* session = nullptr,
                         NotificationCenter* notifications = nullptr, QObject* parent = nullptr);
    static ToneService& shared();

    // Refreshes the tones; `done` runs on the main loop when it is finished
    // (whatever the outcome), never inside this call, and not at all once this
    // service is gone.
    void fetchTones(std::function<void()> done = {});

    const QList<ToneGroup>& toneGroups() const { return toneGroups_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    static QList<ToneGroup> builtInGroups();
    // The groups of a catalogue reply in the fixed group order, keys filled in;
    // nullopt with `error` set when the body does not decode.
    static std::optional<QList<ToneGroup>> parseReply(const QByteArray& body, QString* error = nullptr);
    // The stored form: an array of groups, each with its key as an extra member.
    static QByteArray encodeCache(const QList<ToneGroup>& groups);
    static std::optional<QList<ToneGroup>> decodeCache(const QByteArray& data, QString* error = nullptr);

signals:
    void changed();

private:
    void loadTonesFromCache();
    void loadDefaultTones();
    void saveTonesToCache(const QList<ToneGroup>& groups);
    void fail(const QString& description);
    void finish(const std::function<void()>& done);

    Defaults& defaults_;
    HttpSession& session_;
    NotificationCenter& notifications_;
    QList<ToneGroup> toneGroups_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};
