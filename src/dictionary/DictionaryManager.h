#pragma once
#include "dictionary/DictionaryCsv.h"
#include "dictionary/ReplacementEngine.h"
#include "dictionary/WordReplacement.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class Defaults;

// The personal dictionary: the replacement rules, the global switch and the state
// of the last push. Main thread only: the list, the switch and the status are
// read and changed there, and so is the snapshot a push sends.
//
// Every user edit is saved and pushed. Pushes run one at a time (the settings
// service queues them); an edit made during a push is carried by exactly one more.
// An edit also sets a stored pending mark, cleared only when a push of a snapshot
// taken after the last edit succeeds: while it is set, a copy from the service
// does not replace the local list, which is pushed instead.
//
// A stored list that does not read is not wiped: the rules that read are kept,
// the stored value is copied under kUnreadableCopyKey, and nothing is pushed
// until an edit or the service's copy gives a list worth sending.
class DictionaryManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kReplacementsKey = QStringLiteral("WordReplacements");
    static inline const QString kGloballyEnabledKey = QStringLiteral("DictionaryGloballyEnabled");
    static inline const QString kSyncStatusKey = QStringLiteral("DictionarySyncStatus");
    static inline const QString kLastSyncDateKey = QStringLiteral("DictionaryLastSyncDate");
    static inline const QString kPendingChangesKey = QStringLiteral("DictionaryPendingChanges");
    static inline const QString kUnreadableCopyKey = QStringLiteral("WordReplacementsUnreadable");

    using SyncStatus = ::SyncStatus;
    // Starts one push of the settings with the dictionary; `done` gets the
    // failure's message, or none on success. The push reports its progress
    // through updateSyncStatus itself.
    using PushDone = std::function<void(std::optional<QString> failure)>;
    using Push = std::function<void(PushDone done)>;

    // Null collaborators mean the process-wide ones. Loads the stored state.
    explicit DictionaryManager(Defaults* defaults = nullptr, Clock* clock = nullptr, QObject* parent = nullptr);
    // Pushes through the settings service.
    static DictionaryManager& shared();
    // Without one, edits are saved but nothing is pushed.
    void setPush(Push push) { push_ = std::move(push); }

    const QList<WordReplacement>& replacements() const { return replacements_; }
    bool isGloballyEnabled() const { return isGloballyEnabled_; }
    SyncStatus syncStatus() const { return syncStatus_; }
    std::optional<QDateTime> lastSyncDate() const { return lastSyncDate_; }
    // Empty when the last push did not fail.
    const QString& syncErrorMessage() const { return syncErrorMessage_; }
    bool hasPendingChanges() const { return pending_; }

    // What addReplacement did.
    struct AddResult {
        enum class Kind { ignored, created, merged, unchanged };
        Kind kind = Kind::ignored;
        QUuid ruleId;  // the rule created or merged into
    };
    // A new rule (enabled as given), or the new terms merged into the first rule
    // with this replacement ignoring case; empty input changes nothing. Saved and
    // pushed unless the input was empty.
    AddResult addReplacement(const QString& searchTerms, const QString& replacement,
                             SpacingOption spacingOption = SpacingOption::keepSpaces,
                             const std::optional<QString>& type = std::nullopt, bool isEnabled = true);
    // By id; nothing happens when no rule has it.
    void updateReplacement(const WordReplacement& rule);
    // Every rule with that id; saved and pushed even when none was there.
    void deleteReplacement(const WordReplacement& rule);
    // Inverts the stored rule's flag (not the given one's).
    void toggleReplacement(const WordReplacement& rule);
    // Removes from the rule those of its terms that are in `terms` (compared as
    // the import's conflict check does); the rule goes when none is left.
    void removeSearchTerms(const QUuid& ruleId, const QSet<QString>& terms);
    // Runs several edits as one: one replacementsChanged, one save and one push at the end.
    void performBatch(const std::function<void()>& edits);
    // The direct import of records: one save, one push. Returns how many were read.
    int importItems(const QList<ImportItem>& items);

    int getEnabledCount() const;
    QString processText(const QString& text) const;

    void triggerDictionarySync();
    // The service's copy; kept off while local edits wait for their push.
    void setReplacementsFromAPI(QList<WordReplacement> replacements, bool globallyEnabled);
    void updateSyncStatus(SyncStatus status, const QString& errorMessage = {});
    DictionarySettings createDictionarySettings() const;
    // The snapshot a push sends: none while the stored list could not be read and
    // nothing has replaced it. Taking it marks the edits it carries.
    std::optional<DictionarySettings> dictionarySettingsForPush();
    // The account's local data is cleared: the list goes, and with it what waited
    // for a push; the switch and the sync state stay; nothing is pushed.
    void clearAllReplacements();

    // The list in memory only, as a load would set it: no save, no push.
    void setReplacements(QList<WordReplacement> replacements);
    // The save step: the whole list under kReplacementsKey.
    void saveReplacements();

signals:
    void replacementsChanged();
    void isGloballyEnabledChanged();
    void syncStateChanged();
    void pendingChangesChanged();

private:
    Defaults& defaults() const;
    QDateTime now() const;
    void load();
    void listChanged();
    // After a user edit: save (when the list changed) and push, or note both for the batch's end.
    void commitEdit(bool save);
    void setPending(bool pending);
    qsizetype indexOf(const QUuid& id) const;

    // Where rules are found by id and by replacement (the first rule of each, in
    // list order), so a batch of adds does not scan the list once per add. Built
    // on first use; appends and removals keep it, other changes drop it.
    struct Index {
        QHash<QUuid, qsizetype> byId;
        QHash<QString, qsizetype> byReplacement;  // key: replacementKey
    };
    // Equal for two replacements exactly when they compare equal ignoring case.
    static QString replacementKey(const QString& replacement);
    Index& index() const;
    qsizetype indexOfReplacement(const QString& replacement) const;
    void indexAppended() const;
    void removeAt(qsizetype i);

    Defaults* defaults_;
    Clock* clock_;
    Push push_;
    QList<WordReplacement> replacements_;
    bool isGloballyEnabled_ = true;
    SyncStatus syncStatus_ = SyncStatus::never;
    std::optional<QDateTime> lastSyncDate_;
    QString syncErrorMessage_;
    mutable std::shared_ptr<const ReplacementEngine> engine_;  // built on first use after a change
    mutable std::optional<Index> index_;

    bool pending_ = false;
    quint64 editGeneration_ = 0;                // bumped by every user edit
    std::optional<quint64> snapshotGeneration_;  // of the last snapshot taken for a push
    bool unreadableLoad_ = false;               // the stored list did not read; nothing replaced it yet

    int batchDepth_ = 0;
    bool batchSave_ = false;
    bool batchPush_ = false;
    bool batchChanged_ = false;  // the list changed inside the batch: one replacementsChanged at its end
};
