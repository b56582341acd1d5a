#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class Clock;
class Defaults;

enum class SpacingOption { keepSpaces, trimLeft, trimRight, trimBoth };

// One replacement rule; `searchTerms` holds the terms separated by "|".
struct WordReplacement {
    QUuid id;
    QString searchTerms;
    QString replacement;
    bool isEnabled = true;
    QDateTime createdAt;
    QDateTime updatedAt;
    SpacingOption spacingOption = SpacingOption::keepSpaces;
    std::optional<QString> type;
};

// The server form of one rule and of the whole dictionary.
struct DictionaryEntry {
    int index = 0;
    QStringList searchTerms;
    QString replacement;
    bool isEnabled = true;
    QString spacingOption;  // "keep", "trimLeft", "trimRight", "trimBoth"
    std::optional<QString> type;
};
struct DictionarySettings {
    bool isGloballyEnabled = true;
    QList<DictionaryEntry> entries;
};

// The personal dictionary: replacement rules applied to every pasted result.
// Main thread. Applying the rules arrives with the dictionary work; until then
// texts pass unchanged.
class DictionaryManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kReplacementsKey = QStringLiteral("WordReplacements");
    static inline const QString kGloballyEnabledKey = QStringLiteral("DictionaryGloballyEnabled");
    static inline const QString kSyncStatusKey = QStringLiteral("DictionarySyncStatus");
    static inline const QString kLastSyncDateKey = QStringLiteral("DictionaryLastSyncDate");

    // Null collaborators mean the process-wide ones.
    explicit DictionaryManager(Defaults* defaults = nullptr, Clock* clock = nullptr, QObject* parent = nullptr);
    static DictionaryManager& shared();

    enum class SyncStatus { success, failed, inProgress, never };

    // The text with the replacement rules applied; unchanged when none applies.
    QString processText(const QString& text) const;

    const QList<WordReplacement>& replacements() const { return replacements_; }
    // In memory only.
    void setReplacements(QList<WordReplacement> replacements);
    void saveReplacements();
    bool isGloballyEnabled() const { return isGloballyEnabled_; }
    // The service's copy replaces the local one; stored, sync status success as of now.
    void setReplacementsFromAPI(QList<WordReplacement> replacements, bool globallyEnabled);

    // The server form: terms split at "|", empty pieces dropped, spaces and tabs trimmed.
    DictionarySettings createDictionarySettings() const;
    SyncStatus syncStatus() const { return syncStatus_; }
    const QString& syncErrorMessage() const { return syncErrorMessage_; }
    // Stored under "DictionarySyncStatus"; success also stores now as the last sync date.
    void updateSyncStatus(SyncStatus status, const QString& errorMessage = {});

signals:
    void replacementsChanged();

private:
    Defaults& defaults() const;
    Defaults* defaults_;
    Clock* clock_;
    QList<WordReplacement> replacements_;
    bool isGloballyEnabled_ = true;
    SyncStatus syncStatus_ = SyncStatus::never;
    QString syncErrorMessage_;
};
