#include "dictionary/ImportResolution.h"

#include "dictionary/DictionaryManager.h"

ImportResolution::ImportResolution(CSVParseResult parseResult) : result_(std::move(parseResult)) {
    for (const ImportConflict& c : std::as_const(result_.conflicts)) conflicting_.insert(keyOf(c.importItem));
    updateSelectedItems();
}

void ImportResolution::setChoice(const Key& key, Choice choice) {
    if (!conflicting_.contains(key)) return;
    choices_.insert(key, choice);
    updateSelectedItems();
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
        QSet<Key> done;
        for (const ImportConflict& first : result_.conflicts) {
            const Key key = keyOf(first.importItem);
            if (choice(key) != Choice::override || done.contains(key)) continue;
            done.insert(key);
            const QStringList termList = DictionaryCsv::conflictTerms(first.importItem.searchTerms);
            const QSet<QString> terms(termList.begin(), termList.end());
            for (const ImportConflict& c : result_.conflicts) {
                if (keyOf(c.importItem) != key) continue;
                if (c.type == ConflictType::exactDuplicate) manager.deleteReplacement(c.existingRule);
                else manager.removeSearchTerms(c.existingRule.id, terms);
            }
            add(first.importItem);
            ++count;
        }
    });
    return count;
}
