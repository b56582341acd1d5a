/*
 * Keeps the replacement rules in memory, stores them in the settings and hands them to a push
 * callback. A user edit changes the list, then goes through listChanged, which drops the text
 * engine and announces the change, and commitEdit, which saves, sets the pending mark and pushes.
 * Inside a batch those two only raise flags, which performBatch acts on when the outermost batch
 * ends. Edits bump a generation number that a push snapshot records, so a later success can tell
 * whether it covered the latest edit. The index holds list positions, so code that moves rules or
 * changes a replacement has to adjust or drop it.
 */
#include "dictionary/DictionaryManager.h"

#include "account/UserSettingsService.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace {
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

DictionaryManager::DictionaryManager(Defaults* defaults, Clock* clock, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock) {
    load();
}

DictionaryManager& DictionaryManager::shared() {
    // Built on the first call and never deleted here, so static destruction at exit does not run
    // its destructor after something it uses has gone.
    static DictionaryManager* instance = [] {
        auto* manager = new DictionaryManager;
        manager->setPush([](PushDone done) {
            UserSettingsService::shared().syncUserSettingsWithDictionary(
                [done = std::move(done)](std::optional<SettingsPushFailure> failure) {
                    // PushDone takes an empty optional as success, so a failure is reduced to its
                    // description and its absence is passed on as it is.
                    done(failure ? std::optional<QString>(failure->description()) : std::nullopt);
                });
        });
        return manager;
    }();
    return *instance;
}

// Looked up again on each call: the store given to the constructor first, then the platform's,
// then the shared one.
Defaults& DictionaryManager::defaults() const {
    if (defaults_) return *defaults_;
    if (Defaults* d = Platform::shared().defaults) return *d;
    return Defaults::shared();
}

QDateTime DictionaryManager::now() const {
    Clock* clock = clock_ ? clock_ : Platform::shared().clock;
    return clock ? clock->now() : QDateTime::currentDateTimeUtc();
}

// ---- loading and saving ----

void DictionaryManager::load() {
    Defaults& d = defaults();
    // A missing key is a first start and not an error, so no copy is set aside and pushing stays
    // allowed.
    if (!d.containsStored(kReplacementsKey)) {
        Log::line(QStringLiteral("📖 No word replacements found, starting with empty list"));
    } else {
        const std::optional<QByteArray> data = d.dataValue(kReplacementsKey);
        StoredReplacements::Decoded decoded;
        if (data) decoded = StoredReplacements::decode(*data);
        else decoded.error = QStringLiteral("the stored value is not data");
        // Assigned even when decoding reported an error, which keeps the rules that did read. No
        // signal is needed: this runs from the constructor, before anyone can connect and before
        // an engine or index exists.
        replacements_ = decoded.rules;
        if (decoded.ok()) {
            Log::line(QStringLiteral("📖 Loaded %1 word replacements").arg(replacements_.size()));
        } else {
            // Copied as the raw value instead of as bytes, so a stored value of the wrong type is
            // kept as well.
            Log::line(QStringLiteral("❌ Failed to load word replacements: ") + decoded.error);
            // The stored value stays where it is until a save, and a copy stays aside.
            d.set(kUnreadableCopyKey, d.value(kReplacementsKey));
            // While this is set, dictionarySettingsForPush returns nothing, so a partly read list
            // cannot replace the service's fuller copy.
            unreadableLoad_ = true;
            Log::line(QStringLiteral("⚠️ DictionaryManager: Kept %1 readable rules; %2 unreadable. The stored list is "
                                     "kept under %3 and nothing is pushed until the list is edited or replaced")
                          .arg(replacements_.size())
                          .arg(decoded.unreadable)
                          .arg(kUnreadableCopyKey));
        }
    }
    isGloballyEnabled_ = d.boolOr(kGloballyEnabledKey, true);
    Log::line(QStringLiteral("📖 Loaded global dictionary enabled: ") + boolText(isGloballyEnabled_));

    // A status text that is not recognised leaves the default, never; in the same way, a date that
    // does not parse below leaves the last sync unset.
    if (auto raw = d.stringValue(kSyncStatusKey))
        if (auto status = SyncStatuses::fromRawValue(*raw)) syncStatus_ = *status;
    if (auto raw = d.stringValue(kLastSyncDateKey)) {
        const QDateTime date = QDateTime::fromString(*raw, Qt::ISODateWithMs);
        if (date.isValid()) lastSyncDate_ = date;
    }
    Log::line(QStringLiteral("📖 Loaded sync status: ") + SyncStatuses::rawValue(syncStatus_) +
              QStringLiteral(", last sync: ") +
              (lastSyncDate_ ? lastSyncDate_->toString(Qt::ISODate) : QStringLiteral("never")));

    pending_ = d.boolOr(kPendingChangesKey, false);
    // snapshotGeneration_ is still empty here, so a success reported before this run has taken a
    // snapshot cannot clear the mark.
    if (pending_) editGeneration_ = 1;  // edits of an earlier run, not yet carried by any snapshot
}

void DictionaryManager::saveReplacements() {
    const QByteArray data = StoredReplacements::encode(replacements_);
    // A refused write is only logged: the list in memory keeps its changes, and the caller gets no
    // result to act on.
    if (!defaults().set(kReplacementsKey, data)) {
        Log::line(QStringLiteral("❌ Failed to save word replacements: the settings store refused the value"));
        return;
    }
    QStringList types;
    for (const WordReplacement& r : std::as_const(replacements_))
        types << (r.type ? QLatin1Char('"') + *r.type + QLatin1Char('"') : QStringLiteral("nil"));
    Log::line(QStringLiteral("💾 Saved %1 word replacements. Types: [").arg(replacements_.size()) +
              types.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

void DictionaryManager::setReplacements(QList<WordReplacement> replacements) {
    replacements_ = std::move(replacements);
    // The index holds positions in the old list, so it is dropped here and rebuilt by the next
    // lookup.
    index_.reset();
    listChanged();
}

void DictionaryManager::listChanged() {
    // The engine goes before the signal, so a slot that calls processText already gets the new
    // rules. It goes inside a batch too, where only the signal waits. The index is left to the
    // callers, since appends and removals keep it up to date.
    engine_.reset();
    if (batchDepth_ > 0) {
        batchChanged_ = true;
        return;
    }
    emit replacementsChanged();
}

void DictionaryManager::setPending(bool pending) {
    if (pending_ == pending) return;
    pending_ = pending;
    // The mark is stored only while it is true; once removed, load reads the missing key as false.
    if (pending) defaults().set(kPendingChangesKey, true);
    else defaults().remove(kPendingChangesKey);
    emit pendingChangesChanged();
}

// `save` is false for an add that brought no new term: such a call still pushes, but it neither
// bumps the generation nor sets the pending mark.
void DictionaryManager::commitEdit(bool save) {
    if (save) {
        // Counted before the batch check, so a snapshot taken in the middle of a batch does not
        // pass for one that carries the batch's later edits.
        ++editGeneration_;
        unreadableLoad_ = false;  // the user has seen and changed this list: it is worth sending
    }
    if (batchDepth_ > 0) {
        // Flags only accumulate: a saving edit followed by an unchanged add still leaves
        // batchSave_ true.
        batchSave_ = batchSave_ || save;
        batchPush_ = true;
        return;
    }
    if (save) {
        // Save and mark come before the push. If the push reported success at once and the mark
        // were set afterwards, an edit already delivered would stay pending.
        saveReplacements();
        setPending(true);
    }
    triggerDictionarySync();
}

void DictionaryManager::performBatch(const std::function<void()>& edits) {
    ++batchDepth_;
    edits();
    // A nested batch stops here and leaves its flags to the outer one. With two levels the depth
    // goes 2, 1, 0, and only the step to 0 signals, saves and pushes.
    if (--batchDepth_ > 0) return;
    // The flags are taken and cleared before the signal goes out, so a slot that edits the list or
    // opens its own batch starts with clean flags.
    const bool save = std::exchange(batchSave_, false);
    const bool push = std::exchange(batchPush_, false);
    if (std::exchange(batchChanged_, false)) emit replacementsChanged();
    if (save) {
        saveReplacements();
        setPending(true);
    }
    if (push) triggerDictionarySync();
}

// ---- the index ----

QString DictionaryManager::replacementKey(const QString& replacement) {
    // Folded unit by unit as the case-insensitive comparison folds them: a low
    // surrogate after a high one stands for the folded code point.
    QString key(replacement.size(), Qt::Uninitialized);
    // The key has as many UTF-16 units as the input, and each unit is written at its own position.
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    char16_t last = 0;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const char16_t unit = replacement.at(i).unicode();
        char32_t ucs4 = unit;
        // For U+10400, stored as D801 DC00, the high unit is written unchanged. At the low unit
        // the pair is joined and folds to U+10428, whose low surrogate is DC28, so the key is D801
        // DC28. A surrogate without its partner is folded by itself.
        if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last)) ucs4 = QChar::surrogateToUcs4(last, unit);
        last = unit;
        const char32_t folded = QChar::toCaseFolded(ucs4);
        out[i] = QChar::requiresSurrogates(folded) ? QChar::lowSurrogate(folded) : char16_t(folded);
    }
    return key;
}

// Const lookups may build the index, which is why it is mutable. Whoever drops it needs to do
// nothing more: the next call rebuilds it from the whole list.
DictionaryManager::Index& DictionaryManager::index() const {
    if (!index_) {
        index_.emplace();
        index_->byId.reserve(replacements_.size());
        index_->byReplacement.reserve(replacements_.size());
        for (qsizetype i = 0; i < replacements_.size(); ++i) {
            const WordReplacement& r = replacements_.at(i);
            // The first rule wins. With "Foo" at 0 and "foo" at 2, both have the key "foo" and the
            // entry stays at 0, the rule into which new terms are merged.
            if (!index_->byId.contains(r.id)) index_->byId.insert(r.id, i);
            const QString key = replacementKey(r.replacement);
            if (!index_->byReplacement.contains(key)) index_->byReplacement.insert(key, i);
        }
    }
    return *index_;
}

// Call this right after an append, since it looks at the last rule only. Without an index there is
// nothing to do: the next lookup builds one that includes the new rule.
void DictionaryManager::indexAppended() const {
    if (!index_ || replacements_.isEmpty()) return;
    const qsizetype i = replacements_.size() - 1;
    const WordReplacement& r = replacements_.at(i);
    if (!index_->byId.contains(r.id)) index_->byId.insert(r.id, i);
    const QString key = replacementKey(r.replacement);
    if (!index_->byReplacement.contains(key)) index_->byReplacement.insert(key, i);
}

qsizetype DictionaryManager::indexOf(const QUuid& id) const {
    const auto it = index().byId.constFind(id);
    return it == index().byId.cend() ? -1 : it.value();
}

qsizetype DictionaryManager::indexOfReplacement(const QString& replacement) const {
    const auto it = index().byReplacement.constFind(replacementKey(replacement));
    if (it == index().byReplacement.cend()) return -1;
    if (replacements_.at(it.value()).replacement.compare(replacement, Qt::CaseInsensitive) == 0) return it.value();
    // Folded alike yet unequal (never seen): the comparison decides, as a scan.
    for (qsizetype i = 0; i < replacements_.size(); ++i)
        if (replacements_.at(i).replacement.compare(replacement, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// `i` must be a valid position. The rule is moved out of the list first, because its id and
// replacement are still needed to repair the index.
void DictionaryManager::removeAt(qsizetype i) {
    const WordReplacement gone = replacements_.takeAt(i);
    if (!index_) return;
    // Rules behind the removed one move down by one: after removing position 1, entries 2 and 3
    // become 1 and 2. An entry equal to `i` is left for refill.
    for (auto it = index_->byId.begin(); it != index_->byId.end(); ++it)
        if (it.value() > i) --it.value();
    for (auto it = index_->byReplacement.begin(); it != index_->byReplacement.end(); ++it)
        if (it.value() > i) --it.value();
    // The rule was maybe the first of its id or its replacement: the next such rule takes its place.
    auto refill = [this, i](auto& hash, const auto& key, auto matches) {
        const auto it = hash.find(key);
        // An entry below `i` belongs to an earlier rule with the same key and stays valid.
        if (it == hash.end() || it.value() != i) return;
        // The search can start at `i`: the removed rule was the first with this key, so no rule
        // before it matches. If none follows, the entry is erased.
        for (qsizetype j = i; j < replacements_.size(); ++j)
            if (matches(replacements_.at(j))) {
                it.value() = j;
                return;
            }
        hash.erase(it);
    };
    refill(index_->byId, gone.id, [&gone](const WordReplacement& r) { return r.id == gone.id; });
    refill(index_->byReplacement, replacementKey(gone.replacement), [&gone](const WordReplacement& r) {
        return r.replacement.compare(gone.replacement, Qt::CaseInsensitive) == 0;
    });
}

// ---- edits ----

DictionaryManager::AddResult DictionaryManager::addReplacement(const QString& searchTerms, const QString& replacement,
                                                               SpacingOption spacingOption,
                                                               const std::optional<QString>& type, bool isEnabled) {
    if (searchTerms.trimmed().isEmpty() || replacement.trimmed().isEmpty()) {
        Log::line(QStringLiteral("⚠️ DictionaryManager: Attempted to add empty rule. Ignoring."));
        return {};
    }
    const qsizetype existing = indexOfReplacement(replacement);

    if (existing < 0) {
        WordReplacement rule = WordReplacement::make(searchTerms, replacement, spacingOption, type, now());
        rule.isEnabled = isEnabled;
        replacements_.append(rule);
        // Done before listChanged, so a slot that looks rules up already finds the new one.
        indexAppended();
        listChanged();
        commitEdit(true);
        return {AddResult::Kind::created, rule.id};
    }

    // A merge changes only the terms, the date and, when one is given, the type. The rule's id,
    // replacement and position stay, so the index remains valid; the given spacing option and
    // enabled flag are not applied.
    WordReplacement& rule = replacements_[existing];
    QStringList current = rule.searchTermsArray();
    bool appended = false;
    for (const QString& term : WordReplacement::termsOf(searchTerms)) {
        bool known = false;
        for (const QString& have : std::as_const(current))
            if (have.compare(term, Qt::CaseInsensitive) == 0) {
                known = true;
                break;
            }
        if (!known) {
            // Added terms join the list being compared against, so repeats within the input are
            // dropped too. A rule with a and b that is given B, c and C ends up as "a|b|c".
            current << term;
            appended = true;
        }
    }
    // Copied now because a slot on replacementsChanged may change the list, after which the
    // reference `rule` may no longer be valid.
    const QUuid id = rule.id;
    if (!appended) {
        Log::line(QStringLiteral("⚠️ No new unique terms to add for '") + replacement + QLatin1Char('\''));
        commitEdit(false);
        return {AddResult::Kind::unchanged, id};
    }
    rule.searchTerms = current.join(QLatin1Char('|'));
    if (type) rule.type = type;
    rule.updatedAt = now();
    listChanged();
    Log::line(QStringLiteral("🔄 Merged new terms into existing rule for '") + replacement + QLatin1Char('\''));
    commitEdit(true);
    return {AddResult::Kind::merged, id};
}

void DictionaryManager::updateReplacement(const WordReplacement& rule) {
    const qsizetype i = indexOf(rule.id);
    if (i < 0) return;
    WordReplacement updated = rule;
    updated.updatedAt = now();
    // Compared before the rule is overwritten. The id and position stay the same, so only a
    // changed replacement text makes the index stale.
    if (updated.replacement != replacements_.at(i).replacement) index_.reset();
    replacements_[i] = updated;
    listChanged();
    commitEdit(true);
}

void DictionaryManager::deleteReplacement(const WordReplacement& rule) {
    const qsizetype before = replacements_.size();
    // Ids may repeat, so this goes on until none is found; removeAt moves the index entry to the
    // next rule with the same id each time.
    for (qsizetype i = indexOf(rule.id); i >= 0; i = indexOf(rule.id)) removeAt(i);
    if (replacements_.size() != before) listChanged();
    commitEdit(true);
}

void DictionaryManager::toggleReplacement(const WordReplacement& rule) {
    const qsizetype i = indexOf(rule.id);
    if (i < 0) return;
    replacements_[i].isEnabled = !replacements_[i].isEnabled;
    replacements_[i].updatedAt = now();
    listChanged();
    commitEdit(true);
}

void DictionaryManager::removeSearchTerms(const QUuid& ruleId, const QSet<QString>& terms) {
    const qsizetype i = indexOf(ruleId);
    if (i < 0) return;
    QStringList kept;
    // Set membership is an exact match, so case matters here, unlike when terms are merged.
    for (const QString& term : replacements_.at(i).searchTermsArray())
        if (!terms.contains(term)) kept << term;
    bool anyLeft = false;
    // If only empty strings remain, the rule has nothing to match and is removed whole. Taking b
    // from a, b and c leaves "a|c".
    for (const QString& term : std::as_const(kept)) anyLeft = anyLeft || !term.isEmpty();
    if (!anyLeft) {
        removeAt(i);
    } else {
        const QString joined = kept.join(QLatin1Char('|'));
        // If the joined text is the same, the rule keeps its date, and there is no signal, save or
        // push.
        if (joined == replacements_.at(i).searchTerms) return;
        replacements_[i].searchTerms = joined;
        replacements_[i].updatedAt = now();
    }
    listChanged();
    commitEdit(true);
}

int DictionaryManager::importItems(const QList<ImportItem>& items) {
    performBatch([&] {
        // Records go through the ordinary add, so two of them whose replacements differ only in
        // case end up in one rule.
        for (const ImportItem& item : items)
            addReplacement(item.searchTerms, item.replacement, item.spacingOption, item.type, item.isEnabled);
    });
    return int(items.size());
}

int DictionaryManager::getEnabledCount() const {
    int n = 0;
    for (const WordReplacement& r : replacements_) n += r.isEnabled ? 1 : 0;
    return n;
}

QString DictionaryManager::processText(const QString& text) const {
    if (!isGloballyEnabled_) return text;
    // Built from the current list on the first call after a change and reused until listChanged
    // drops it.
    if (!engine_) engine_ = std::make_shared<const ReplacementEngine>(replacements_);
    return engine_->apply(text);
}

// ---- sync ----

void DictionaryManager::triggerDictionarySync() {
    Log::line(QStringLiteral("🔄 Triggering dictionary sync..."));
    if (!push_) return;
    // The callback only logs and captures nothing, so it may run after this object is gone. The
    // sync state arrives separately, through updateSyncStatus.
    push_([](std::optional<QString> failure) {
        if (failure) Log::line(QStringLiteral("❌ Dictionary sync failed: ") + *failure);
        else Log::line(QStringLiteral("✅ Dictionary sync completed successfully"));
    });
}

void DictionaryManager::setReplacementsFromAPI(QList<WordReplacement> replacements, bool globallyEnabled) {
    // The service's switch is applied even when its list is turned down below.
    if (isGloballyEnabled_ != globallyEnabled) {
        isGloballyEnabled_ = globallyEnabled;
        engine_.reset();
        emit isGloballyEnabledChanged();
    }
    defaults().set(kGloballyEnabledKey, globallyEnabled);
    Log::line(QStringLiteral("💾 Saved global dictionary enabled: ") + boolText(globallyEnabled));
    // A list that did not load in full is replaced even with edits pending, since it may not be
    // pushed anyway.
    if (pending_ && !unreadableLoad_) {
        // The service has not seen the latest edits: its copy is older than ours.
        Log::line(QStringLiteral("⚠️ DictionaryManager: Keeping %1 local replacements with unsynced changes; "
                                 "pushing them instead of the %2 from API sync")
                      .arg(replacements_.size())
                      .arg(replacements.size()));
        triggerDictionarySync();
        return;
    }
    replacements_ = std::move(replacements);
    index_.reset();
    unreadableLoad_ = false;
    listChanged();
    saveReplacements();
    // The save above has overwritten the unreadable value, so the copy set aside is dropped with
    // it.
    defaults().remove(kUnreadableCopyKey);
    updateSyncStatus(SyncStatus::success);
    Log::line(QStringLiteral("✅ DictionaryManager: Set %1 replacements from API sync").arg(replacements_.size()));
}

void DictionaryManager::updateSyncStatus(SyncStatus status, const QString& errorMessage) {
    syncStatus_ = status;
    syncErrorMessage_ = errorMessage;
    if (status == SyncStatus::success) {
        // A success drops any message passed in; the other statuses store theirs, so one reported
        // without a message clears the last error.
        lastSyncDate_ = now();
        defaults().set(kLastSyncDateKey, lastSyncDate_->toUTC().toString(Qt::ISODateWithMs));
        // With a snapshot taken at generation 3 and an edit since then, the counter is at 4 and
        // the mark stays until a push that carries the edit succeeds.
        syncErrorMessage_.clear();
        // The service now holds the snapshot: the edits it carried are acknowledged.
        if (snapshotGeneration_ && *snapshotGeneration_ == editGeneration_) setPending(false);
    }
    defaults().set(kSyncStatusKey, SyncStatuses::rawValue(status));
    Log::line(QStringLiteral("💾 Updated sync status: ") + SyncStatuses::rawValue(status));
    emit syncStateChanged();
}

// Each entry's index is its position in the list, and disabled rules are included with their flag.
// Calling this alone records no generation, so a push has to use dictionarySettingsForPush for its
// success to clear the mark.
DictionarySettings DictionaryManager::createDictionarySettings() const {
    DictionarySettings settings;
    settings.isGloballyEnabled = isGloballyEnabled_;
    for (qsizetype i = 0; i < replacements_.size(); ++i) {
        const WordReplacement& w = replacements_.at(i);
        DictionaryEntry e;
        e.index = int(i);
        e.searchTerms = w.searchTermsArray();
        e.replacement = w.replacement;
        e.isEnabled = w.isEnabled;
        e.spacingOption = SpacingOptions::rawValue(w.spacingOption);
        e.type = w.type;
        settings.entries << e;
    }
    return settings;
}

std::optional<DictionarySettings> DictionaryManager::dictionarySettingsForPush() {
    if (unreadableLoad_) return std::nullopt;
    snapshotGeneration_ = editGeneration_;
    return createDictionarySettings();
}

// Does not go through commitEdit, which would set the pending mark and push the empty list. An
// empty list is saved instead of the key being removed.
void DictionaryManager::clearAllReplacements() {
    replacements_.clear();
    index_.reset();
    unreadableLoad_ = false;
    listChanged();
    saveReplacements();
    defaults().remove(kUnreadableCopyKey);
    // What waited for a push belonged to the account whose data is cleared.
    setPending(false);
}
