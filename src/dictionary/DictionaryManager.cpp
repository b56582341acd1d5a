#include "dictionary/DictionaryManager.h"

DictionaryManager& DictionaryManager::shared() {
    static DictionaryManager* instance = new DictionaryManager;
    return *instance;
}

QString DictionaryManager::processText(const QString& text) const { return text; }
