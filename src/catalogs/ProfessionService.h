#pragma once
#include "catalogs/Profession.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Defaults;
class HttpSession;
struct NetworkFailure;

// The professions with their specialties: the service's catalogue, its copy in the
// settings, or the two built-in professions; and the user's choice. Main thread only.
class ProfessionService : public QObject {
    Q_OBJECT
public:
    static inline const QString kCacheKey = QStringLiteral("CachedProfessions");
    static inline const QString kSelectedProfessionKey = QStringLiteral("SelectedProfession");
    static inline const QString kSelectedSpecialtyKey = QStringLiteral("SelectedSpecialty");
    static inline const QString kPath = QStringLiteral("/api/professions");
    static constexpr int kTimeoutMs = 60'000;

    // Absent collaborators are the process-wide ones. Publishes the copy (or the
    // built-ins) at once, then fetches once from the main loop.
    explicit ProfessionService(Defaults* defaults = nullptr, HttpSession* session = nullptr,
                               QObject* parent = nullptr);
    static ProfessionService& shared();

    // `done` runs on the main loop when the fetch has ended, never inside this call.
    void fetchProfessions(std::function<void()> done = {});

    const QList<Profession>& availableProfessions() const { return availableProfessions_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    // Keys compare without letter case.
    std::optional<Profession> getProfession(const QString& key) const;
    // Never empty-handed: the stored choice, else "general", else the first, else the built-in "general".
    Profession getSelectedProfession() const;
    // Stores the choice and forgets the specialty.
    void setSelectedProfession(const QString& key);
    // Keys compare exactly.
    static std::optional<Specialty> getSpecialty(const QString& key, const Profession& profession);

    static QList<Profession> defaultProfessions();
    // The catalogue reply, mapped and sorted; nullopt with `error` set when it does not decode.
    static std::optional<QList<Profession>> parseReply(const QByteArray& body, QString* error = nullptr);
    // "general" first, the rest by label; stable.
    static void sortProfessions(QList<Profession>& professions);
    static QByteArray encodeCache(const QList<Profession>& professions);
    static std::optional<QList<Profession>> decodeCache(const QByteArray& data);

signals:
    void changed();

private:
    void loadCachedProfessions();
    void finish(const std::function<void()>& done);
    void failWith(const NetworkFailure& failure);

    Defaults& defaults_;
    HttpSession& session_;
    QList<Profession> availableProfessions_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};
