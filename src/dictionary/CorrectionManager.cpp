/*
 * Replaces known wrong phrases in a text using rules held in memory, and writes back how often and
 * when they were used. The main thread owns the rules and the flags; store work runs as tasks on a
 * queue. A task reports through a mutex-guarded list of outcomes, which the main thread empties
 * when a call needs the rules or waits for saves. applyCorrections() therefore first waits for a
 * pending opening, then edits the text, then queues the changed counters.
 */
#include "dictionary/CorrectionManager.h"

#include "dictionary/CorrectionStore.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/SerialQueue.h"

#include <QLocale>
#include <limits>

// Counting as opened from the start makes open() return at once, so opening_ stays false and
// awaitOpening() does not touch the null queue_.
CorrectionManager::CorrectionManager(QObject* parent) : QObject(parent) { opened_ = true; }

CorrectionManager::CorrectionManager(const QString& storePath, Clock* clock, QObject* parent, Opening opening)
    : QObject(parent), clock_(clock), storePath_(storePath),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("corrections"))) {
    // Both branches queue the same work; `now` also waits for the answer, while the other returns
    // with the opening still pending.
    if (opening == Opening::now) awaitOpening();
    else open();
}

void CorrectionManager::open() {
    if (opened_) return;
    opened_ = true;
    requestOpening();
}

void CorrectionManager::requestOpening() {
    // opening_ stays set until the answer is taken in, not merely posted. Retry ticks meanwhile do
    // nothing, so no second opening piles up behind an unread answer.
    if (!queue_ || opening_) return;
    opening_ = true;
    queue_->async([this] {
        auto store = std::make_unique<CorrectionStore>(storePath_, clock_);
        Outcome outcome{Outcome::Kind::opened, {}, {}, 0};
        if (!store->open(&outcome.error)) {
            outcome.kind = store->isBusy() ? Outcome::Kind::busy : Outcome::Kind::failedToOpen;
            post(std::move(outcome));
            return;
        }
        // A failed read still hands over the open store; the non-empty error tells take() to keep
        // the rule list as it is.
        if (auto rules = store->fetchAll(&outcome.error, &outcome.unreadable)) {
            outcome.rules = *rules;
            outcome.error.clear();
        }
        // Set before the outcome is posted: once the main thread sees hasStore_, later save tasks
        // find store_ filled.
        store_ = std::move(store);
        post(std::move(outcome));
    });
}

void CorrectionManager::awaitOpening() {
    open();
    if (opening_) queue_->drain();
    takeOutcomes();
}

void CorrectionManager::waitForSaves() {
    if (!queue_) return;
    queue_->drain();
    takeOutcomes();
}

void CorrectionManager::post(Outcome outcome) {
    // Taken in by the next call that needs the rules, not by the event loop: what it
    // says (and logs) comes at a point of the caller's, not whenever the disk answered.
    std::lock_guard lock(outcomesMutex_);
    outcomes_.push_back(std::move(outcome));
}

void CorrectionManager::takeOutcomes() {
    std::vector<Outcome> outcomes;
    {
        std::lock_guard lock(outcomesMutex_);
        // Swapping keeps the lock short, so a task that posts does not wait while outcomes are
        // handled and logged.
        outcomes.swap(outcomes_);
    }
    for (Outcome& outcome : outcomes) take(std::move(outcome));
}

void CorrectionManager::take(Outcome outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::failedToOpen:
        // opened_ stays true and the retry timer is cancelled, so a failure other than a lock is
        // not tried again by this object.
        opening_ = false;
        if (retryTimer_ != 0) {
            if (Clock* timers = clock_ ? clock_ : Platform::shared().clock) timers->cancel(retryTimer_);
            retryTimer_ = 0;
        }
        Log::line(QStringLiteral("❌ Failed to initialize CorrectionManager SwiftData: ") + outcome.error);
        return;
    case Outcome::Kind::busy: {
        opening_ = false;
        if (!reportedBusy_)
            Log::line(QStringLiteral("⚠️ CorrectionManager: The correction store is in use by another program (") +
                      outcome.error + QStringLiteral("); corrections are off until it is free"));
        reportedBusy_ = true;
        Clock* timers = clock_ ? clock_ : Platform::shared().clock;
        // Held by another program: the rules are kept, and read once it lets go.
        if (timers && retryTimer_ == 0)
            retryTimer_ = timers->repeating(kBusyRetryMs, this, [this] { requestOpening(); });
        return;
    }
    case Outcome::Kind::opened:
        opening_ = false;
        if (retryTimer_ != 0) {
            if (Clock* timers = clock_ ? clock_ : Platform::shared().clock) timers->cancel(retryTimer_);
            retryTimer_ = 0;
        }
        if (reportedBusy_) Log::line(QStringLiteral("✅ CorrectionManager: The correction store is free again"));
        reportedBusy_ = false;
        hasStore_ = true;
        if (!outcome.error.isEmpty()) {
            Log::line(QStringLiteral("❌ Failed to fetch rules: ") + outcome.error);
            return;
        }
        if (outcome.unreadable > 0)
            Log::line(QStringLiteral("⚠️ CorrectionManager: Left out %1 stored rules whose values do not read")
                          .arg(outcome.unreadable));
        cachedRules_ = outcome.rules;
        Log::line(QStringLiteral("📚 CorrectionManager loaded %1 rules").arg(cachedRules_.size()));
        return;
    case Outcome::Kind::saveFailed:
        // The counters stay in memory and go with the next save.
        for (const CorrectionRule& r : std::as_const(outcome.rules)) unsaved_.insert(r.id);
        Log::line(QStringLiteral("❌ Failed to save CorrectionManager context: ") + outcome.error);
        return;
    }
}

CorrectionManager::~CorrectionManager() {
    // What is queued is saved before the store closes.
    if (queue_) queue_->shutdown();
}

CorrectionManager& CorrectionManager::shared() {
    // The instance is not deleted, so its destructor does not drain the queue at exit;
    // waitForSaves() does that for a process that needs it.
    static CorrectionManager* instance =
        new CorrectionManager(CorrectionStore::standardPath(), nullptr, nullptr, Opening::soon);
    return *instance;
}

QDateTime CorrectionManager::now() const {
    Clock* clock = clock_ ? clock_ : Platform::shared().clock;
    return clock ? clock->now() : QDateTime::currentDateTimeUtc();
}

void CorrectionManager::saveContext() {
    if (!hasStore_) return;
    QList<CorrectionRule> changed;
    for (const CorrectionRule& r : std::as_const(cachedRules_))
        if (unsaved_.contains(r.id)) changed << r;
    // Cleared before the result is known; a failed save puts the ids back. The next save then
    // copies the current counters from cachedRules_, not the older snapshot in `changed`.
    unsaved_.clear();
    queue_->async([this, changed] {
        QString error;
        if (!store_->saveCounters(changed, &error)) post({Outcome::Kind::saveFailed, changed, error, 0});
    });
}

QString CorrectionManager::applyCorrections(const QString& to) {
    awaitOpening();
    bool anyActive = false;
    for (const CorrectionRule& r : std::as_const(cachedRules_)) anyActive = anyActive || r.active;
    if (!anyActive) return to;

    const QLocale locale;
    QString text = to;
    QString lowered = locale.toLower(text);
    int count = 0;
    for (CorrectionRule& rule : cachedRules_) {
        if (!rule.active || rule.wrong.isEmpty()) continue;
        // Both tests must pass: this one follows the locale's lower-casing, the next finds the
        // position in the unlowered text.
        if (!lowered.contains(locale.toLower(rule.wrong))) continue;
        const qsizetype at = text.indexOf(rule.wrong, 0, Qt::CaseInsensitive);
        if (at < 0) continue;
        // With `teh` → `the`, "Teh cat" matches at 0, three characters go and the result is "the
        // cat"; the capital is not carried over. `lowered` is rebuilt so the next rule tests the
        // new text.
        text.replace(at, rule.wrong.size(), rule.right);
        lowered = locale.toLower(text);
        // Stops at the largest qint64, since one more would overflow.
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
