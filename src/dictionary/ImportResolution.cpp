#include "dictionary/ImportResolution.h"

#include "dictionary/DictionaryManager.h"

ImportResolution::ImportResolution(CSVParseResult parseResult) : result_(std::move(parseResult)) {
    for (const ImportConflict& c : std::as_const(result_.conflicts)) conflicting_.insert(keyOf(c.importItem));
    updateSelectedItems();
}

void ImportResolution::setChoice(const Key& key, Choice choice) {
    if (!conflicting_.contains(key)) return;
    choices_.insert(key, choice);
    // A conflicting record is selected exactly when overridden: no need to go over the file again.
    if (choice == Choice::override) selected_.insert(key);
    else selected_.remove(key);
}

void ImportResolution::skipAll() {
    for (const Key& key : std::as_const(conflicting_)) choices_.insert(key, Choice::skip);
    updateSelectedItems();
}

void ImportResolution::overrideAll() {
    for (const Key& key : std::as_const(conflicting_)) choices_.insert(key, Choice::override);
    updateSelectedItems();
}

void ImportResolution::updateSelectedItems() {
    selected_.clear();
    for (const ImportItem& item : std::as_const(result_.validItems))
        if (!conflicting_.contains(keyOf(item))) selected_.insert(keyOf(item));
    for (const Key& key : std::as_const(conflicting_))
        if (choice(key) == Choice::override) selected_.insert(key);
}

int ImportResolution::newRuleCount() const {
    int n = 0;
    for (const ImportItem& item : result_.validItems) n += conflicting_.contains(keyOf(item)) ? 0 : 1;
    return n;
}

int ImportResolution::perform(DictionaryManager& manager) const {
    int count = 0;
    auto add = [&manager](const ImportItem& item) {
        manager.addReplacement(item.searchTerms, item.replacement, item.spacingOption, item.type, item.isEnabled);
    };
    manager.performBatch([&] {
        for (const ImportItem& item : result_.validItems) {
            if (conflicting_.contains(keyOf(item))) continue;
            add(item);
            ++count;
        }
        // The conflicts of each overridden record, in order, gathered in one pass.
        QHash<Key, QList<qsizetype>> byKey;
        QList<qsizetype> firsts;
        for (qsizetype i = 0; i < result_.conflicts.size(); ++i) {
            const Key key = keyOf(result_.conflicts.at(i).importItem);
            if (choice(key) != Choice::override) continue;
            QList<qsizetype>& of = byKey[key];
            if (of.isEmpty()) firsts << i;
            of << i;
        }
        for (const qsizetype f : std::as_const(firsts)) {
            const ImportConflict& first = result_.conflicts.at(f);
            const QStringList termList = DictionaryCsv::conflictTerms(first.importItem.searchTerms);
            const QSet<QString> terms(termList.begin(), termList.end());
            for (const qsizetype i : std::as_const(byKey[keyOf(first.importItem)])) {
                const ImportConflict& c = result_.conflicts.at(i);
                if (c.type == ConflictType::exactDuplicate) manager.deleteReplacement(c.existingRule);
                else manager.removeSearchTerms(c.existingRule.id, terms);
            }
            add(first.importItem);
            ++count;
        }
    });
    return count;
}
