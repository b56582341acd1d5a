// The German interface for a test's life, and the bundle's tables, for the checks that a
// view shows only German texts and every key it asks for is in each table.
#pragma once
#include "app/LocalizationService.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "platform/Defaults.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

using StringsTable = QHash<QString, QString>;

inline StringsTable stringsTable(const QString& language) {
    return StringsFile::load(ResourceBundle::moduleBundle() + QLatin1Char('/') + language +
                             QStringLiteral(".lproj/Localizable.strings"));
}

// The German table in place of the program's own for the life of the object, on settings of
// its own; tells the keys looked up meanwhile.
class German {
    static Defaults& choosingGerman(Defaults& d) {
        d.set(LocalizationService::kDefaultsKey, QStringLiteral("de"));
        return d;
    }

public:
    German() {
        service_.setLookupObserver([this](const QString& key) { keys_.insert(key); });
        LocalizationService::setShared(&service_);
    }
    ~German() { LocalizationService::setShared(nullptr); }
    German(const German&) = delete;
    German& operator=(const German&) = delete;
    static QString localize(const QString& key) { return LocalizationService::shared().localizedString(key); }
    const QSet<QString>& keys() const { return keys_; }

private:
    QTemporaryDir dir_;
    Defaults defaults_{dir_.path()};
    LocalizationService service_{choosingGerman(defaults_), ResourceBundle::moduleBundle(),
                                 ResourceBundle::mainResourceDir()};
    QSet<QString> keys_;
};

}  // namespace testing_support
