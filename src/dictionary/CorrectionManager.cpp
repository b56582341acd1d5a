#include "dictionary/CorrectionManager.h"

#include "dictionary/CorrectionStore.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QLocale>
#include <limits>

CorrectionManager::CorrectionManager(QObject* parent) : QObject(parent) { opened_ = true; }

CorrectionManager::CorrectionManager(const QString& storePath, Clock* clock, QObject* parent, Opening opening)
    : QObject(parent), clock_(clock), storePath_(storePath) {
    if (opening == Opening::now) open();
    else QMetaObject::invokeMethod(this, [this] { open(); }, Qt::QueuedConnection);
}

void CorrectionManager::open() {
    if (opened_) return;
    opened_ = true;
    if (openStore()) return;
    Clock* timers = clock_ ? clock_ : Platform::shared().clock;
    if (!timers) return;
    // Held by another program: the rules are kept, and read once it lets go.
    retryTimer_ = timers->repeating(kBusyRetryMs, this, [this, timers] {
        if (openStore()) timers->cancel(retryTimer_);
    });
}

bool CorrectionManager::openStore() {
    auto store = std::make_unique<CorrectionStore>(storePath_, clock_);
    QString error;
    if (!store->open(&error)) {
        if (!store->isBusy()) {
            Log::line(QStringLiteral("❌ Failed to initialize CorrectionManager SwiftData: ") + error);
            return true;  // nothing to wait for
        }
        if (!reportedBusy_)
            Log::line(QStringLiteral("⚠️ CorrectionManager: The correction store is in use by another program (") +
                      error + QStringLiteral("); corrections are off until it is free"));
        reportedBusy_ = true;
        return false;
    }
    if (reportedBusy_) Log::line(QStringLiteral("✅ CorrectionManager: The correction store is free again"));
    reportedBusy_ = false;
    store_ = std::move(store);
    refreshCache();
    return true;
}

CorrectionManager::~CorrectionManager() = default;

CorrectionManager& CorrectionManager::shared() {
    static CorrectionManager* instance =
        new CorrectionManager(CorrectionStore::standardPath(), nullptr, nullptr, Opening::soon);
    return *instance;
}

QDateTime CorrectionManager::now() const {
    Clock* clock = clock_ ? clock_ : Platform::shared().clock;
    return clock ? clock->now() : QDateTime::currentDateTimeUtc();
}

void CorrectionManager::refreshCache() {
    if (!store_) return;
    QString error;
    int unreadable = 0;
    const auto rules = store_->fetchAll(&error, &unreadable);
    if (!rules) {
        Log::line(QStringLiteral("❌ Failed to fetch rules: ") + error);
        return;
    }
    if (unreadable > 0)
        Log::line(QStringLiteral("⚠️ CorrectionManager: Left out %1 stored rules whose values do not read").arg(unreadable));
    cachedRules_ = *rules;
    Log::line(QStringLiteral("📚 CorrectionManager loaded %1 rules").arg(cachedRules_.size()));
}

void CorrectionManager::saveContext() {
    if (!store_) return;
    QList<CorrectionRule> changed;
    for (const CorrectionRule& r : std::as_const(cachedRules_))
        if (unsaved_.contains(r.id)) changed << r;
    QString error;
    if (!store_->saveCounters(changed, &error)) {
        // The counters stay in memory and go with the next save.
        Log::line(QStringLiteral("❌ Failed to save CorrectionManager context: ") + error);
        return;
    }
    unsaved_.clear();
}

QString CorrectionManager::applyCorrections(const QString& to) {
    open();
    bool anyActive = false;
    for (const CorrectionRule& r : std::as_const(cachedRules_)) anyActive = anyActive || r.active;
    if (!anyActive) return to;

    const QLocale locale;
    QString text = to;
    QString lowered = locale.toLower(text);
    int count = 0;
    for (CorrectionRule& rule : cachedRules_) {
        if (!rule.active || rule.wrong.isEmpty()) continue;
        if (!lowered.contains(locale.toLower(rule.wrong))) continue;
        const qsizetype at = text.indexOf(rule.wrong, 0, Qt::CaseInsensitive);
        if (at < 0) continue;
        text.replace(at, rule.wrong.size(), rule.right);
        lowered = locale.toLower(text);
        if (rule.usageCount < std::numeric_limits<qint64>::max()) ++rule.usageCount;
        rule.lastUsedAt = now();
        unsaved_.insert(rule.id);
        ++count;
    }
    if (count > 0) {
        saveContext();
        Log::line(QStringLiteral("✨ Applied %1 corrections to text").arg(count));
    }
    return text;
}
