#include "app/LocalizationService.h"

#include "app/NotificationCenter.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>

LocalizationService::LocalizationService(Defaults& defaults, QString moduleBundle, QString mainBundle, QObject* parent)
    : QObject(parent), defaults_(defaults), moduleBundle_(std::move(moduleBundle)), mainBundle_(std::move(mainBundle)) {
    currentLanguage_ = defaults_.stringOr(kDefaultsKey, QStringLiteral("en"));
    loadBundle(currentLanguage_);
}

namespace {
LocalizationService* g_installed = nullptr;
}  // namespace

void LocalizationService::setShared(LocalizationService* service) { g_installed = service; }

LocalizationService& LocalizationService::shared() {
    if (g_installed) return *g_installed;
    static LocalizationService* instance =
        new LocalizationService(Defaults::shared(), ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir());
    return *instance;
}

void LocalizationService::setCurrentLanguage(const QString& code) {
    currentLanguage_ = code;
    defaults_.set(kDefaultsKey, code);
    loadBundle(code);
    emit currentLanguageChanged(code);
    NotificationCenter::shared().post(kChangedNotification);
}

QStringList LocalizationService::candidateNames(const QString& code) {
    QStringList names{code};
    if (code.contains('-')) {
        names << QString(code).replace('-', '_');
        names << code.section('-', 0, 0);
    }
    const QStringList base = names;
    for (const QString& n : base) names << n.toLower();
    names.removeDuplicates();
    return names;
}

std::optional<QString> LocalizationService::findLproj(const QString& root, const QString& name) const {
    if (root.isEmpty()) return std::nullopt;
    const QString path = root + "/" + name + ".lproj";
    if (QFileInfo(path).isDir()) return path;
    return std::nullopt;
}

void LocalizationService::useBundle(const QString& path) {
    bundlePath_ = path;
    tableLanguage_ = QFileInfo(path).completeBaseName();
    table_ = StringsFile::load(path + "/Localizable.strings");
}

void LocalizationService::loadBundle(const QString& code) {
    Log::line(QStringLiteral("🌍 LocalizationService: Attempting to load bundle for: ") + code);
    const QStringList names = candidateNames(code);
    Log::line(QStringLiteral("🔎 Looking for bundles: [") + names.join(", ") + "]");
    for (const QString& name : names) {
        if (auto path = findLproj(moduleBundle_, name)) {
            useBundle(*path);
            Log::line(QStringLiteral("✅ Found bundle in Bundle.moduleBundle for '") + name + "' at " + *path);
            return;
        }
        if (auto path = findLproj(mainBundle_, name)) {
            useBundle(*path);
            Log::line(QStringLiteral("✅ Found bundle in Bundle.main for '") + name + "' at " + *path);
            return;
        }
    }
    Log::line(QStringLiteral("⚠️ LocalizationService: Could not find bundle for ") + code +
              QStringLiteral(". Falling back to English."));
    for (const QString& root : {moduleBundle_, mainBundle_}) {
        if (auto path = findLproj(root, QStringLiteral("en"))) {
            useBundle(*path);
            Log::line(QStringLiteral("⚠️ Using English fallback bundle."));
            return;
        }
    }
    bundlePath_ = moduleBundle_;
    tableLanguage_ = QStringLiteral("en");
    table_ = StringsFile::load(moduleBundle_ + "/Localizable.strings");
    Log::line(QStringLiteral("🚨 Using Bundle.moduleBundle root as last resort."));
}

QString LocalizationService::pluralCategory(const QString& language, qint64 count) {
    const QString base = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    // Chinese has one form; French and Hindi take the singular for 0 as well.
    if (base == QLatin1String("zh")) return QStringLiteral("other");
    if (base == QLatin1String("fr") || base == QLatin1String("hi"))
        return count == 0 || count == 1 ? QStringLiteral("one") : QStringLiteral("other");
    return count == 1 ? QStringLiteral("one") : QStringLiteral("other");
}

QString LocalizationService::localizedCount(const QString& key, qint64 count, const QString& one,
                                            const QString& other) const {
    if (lookupObserver_) lookupObserver_(key);
    const QString category = pluralCategory(bundlePath_.isEmpty() ? QStringLiteral("en") : tableLanguage_, count);
    QString text = table_.value(key + QLatin1Char('.') + category);
    if (text.isEmpty()) text = table_.value(key + QStringLiteral(".other"));
    if (text.isEmpty()) text = count == 1 ? one : other;
    return text.replace(QStringLiteral("%1"), QString::number(count));
}

QString LocalizationService::localizedString(const QString& key, const QString& comment) const {
    Q_UNUSED(comment);
    if (lookupObserver_) lookupObserver_(key);
    if (bundlePath_.isEmpty()) return key;
    return table_.value(key, key);
}
