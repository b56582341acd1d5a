#pragma once
#include "catalogs/AIProvider.h"

#include <QList>
#include <QObject>
#include <optional>

class Clock;
class Defaults;
class HttpSession;
class NotificationCenter;

// The catalogue of AI providers a user may bring a key for. Creation publishes the
// stored copy (or the built-in providers) at once and then, from the main loop,
// fetches the catalogue when the copy is older than an hour. Main thread only.
class AIProviderService : public QObject {
    Q_OBJECT
public:
    static inline const QString kPath = QStringLiteral("/api/aiproviders");
    static inline const QString kCacheKey = QStringLiteral("CachedAIProviders");
    static inline const QString kCacheTimestampKey = QStringLiteral("AIProvidersCacheTimestamp");
    static inline const QString kUpdatedNotification = QStringLiteral("AIProvidersUpdated");
    static constexpr int kTimeoutMs = 60'000;
    static constexpr double kCacheLifetimeSeconds = 3600.0;

    AIProviderService(Defaults& defaults, Clock& clock, HttpSession& session, NotificationCenter& notifications,
                      QObject* parent = nullptr);
    static AIProviderService& shared();
    // The installed platform's settings and clock, looked up at each use.
    AIProviderService(HttpSession& session, NotificationCenter& notifications, QObject* parent = nullptr);

    const QList<AIProvider>& availableProviders() const { return availableProviders_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    // The first provider whose id is exactly `id`.
    std::optional<AIProvider> getProvider(const QString& id) const;

    // One fetch; `done` runs on the main loop when its outcome is published.
    void fetchProviders(std::function<void()> done = {});

signals:
    void availableProvidersChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    // After every outcome of a fetch, once the state above is final.
    void fetchFinished();

private:
    bool shouldFetchProviders() const;
    void loadCachedProviders();
    void loadDefaultProviders();
    void publish(QList<AIProvider> providers);
    void setLoading(bool loading);
    void setError(std::optional<QString> message);
    void fail(const QString& message, bool republishCopy);
    double nowSeconds() const;

    // The process-wide instance asks for the installed settings and clock at each use,
    // so it never holds on to those of a platform that is gone.
    Defaults& defaults() const;
    Clock& clock() const;
    Defaults* defaults_ = nullptr;
    Clock* clock_ = nullptr;
    HttpSession& session_;
    NotificationCenter& notifications_;
    QList<AIProvider> availableProviders_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};
