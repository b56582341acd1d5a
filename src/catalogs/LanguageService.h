#pragma once
#include "catalogs/Language.h"

#include <QList>
#include <QObject>
#include <functional>

// The dictation-language catalogue offered to the user. Main thread only.
// This form holds no languages and makes no request; the catalogue's fetch and
// cache replace the body of fetchLanguages() without changing its contract.
class LanguageService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static LanguageService& shared();

    // Refreshes the catalogue; `done` runs on the main loop when it is finished
    // (whatever the outcome), never inside this call.
    void fetchLanguages(std::function<void()> done = {});
    const QList<Language>& availableLanguages() const { return availableLanguages_; }

private:
    QList<Language> availableLanguages_;
};
