#pragma once
#include "dictionary/DictionaryCsv.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

class DictionaryManager;

// The choices of the import-conflict review and the import they lead to. A record
// is known by its pair (search terms, replacement): two equal records of a file
// share one choice, and so do all conflicts of one record.
//
// Records without a conflict are always imported. A conflicting record is
// imported only when overridden: an exactly equal existing rule is replaced; an
// overlapping rule loses only the terms it shares with the record (and goes when
// none is left); the record is then added once. Skip and Keep leave both as they
// are. A created rule takes the record's enabled flag; a record merged into an
// existing rule changes no other rule's flag. The whole import is one save and
// one push.
class ImportResolution {
public:
    enum class Choice { skip, override, keep };
    using Key = QPair<QString, QString>;
    static Key keyOf(const ImportItem& item) { return {item.searchTerms, item.replacement}; }

    explicit ImportResolution(CSVParseResult parseResult);

    const CSVParseResult& parseResult() const { return result_; }
    Choice choice(const Key& key) const { return choices_.value(key, Choice::skip); }
    void setChoice(const Key& key, Choice choice);
    void skipAll();
    void overrideAll();

    // The records the import will add, by key.
    const QSet<Key>& selectedItems() const { return selected_; }
    int conflictCount() const { return int(result_.conflicts.size()); }
    // Records of the file without any conflict.
    int newRuleCount() const;
    int willImportCount() const { return int(selected_.size()); }
    bool hasConflict(const Key& key) const { return conflicting_.contains(key); }

    // Runs the import through the manager; returns how many records it added.
    int perform(DictionaryManager& manager) const;

private:
    void updateSelectedItems();

    CSVParseResult result_;
    QSet<Key> conflicting_;
    QHash<Key, Choice> choices_;
    QSet<Key> selected_;
};
