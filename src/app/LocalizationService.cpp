/*
 * Serves translations from one in-memory table, the Localizable.strings of the current language.
 * Choosing a language searches for its folder and then replaces the table, the folder path and the
 * language that governs plurals together; lookups read only these fields. A missing language falls
 * back to English, then to the module bundle's root, and a missing key to itself or to the
 * caller's English text. For the shared service, prefetchSharedTable can parse the table on a
 * worker beforehand, and loadTable collects it if the path is the same.
 */
#include "app/LocalizationService.h"

#include "app/NotificationCenter.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

LocalizationService::LocalizationService(Defaults& defaults, QString moduleBundle, QString mainBundle, QObject* parent)
    : QObject(parent), defaults_(defaults), moduleBundle_(std::move(moduleBundle)), mainBundle_(std::move(mainBundle)) {
    currentLanguage_ = defaults_.stringOr(kDefaultsKey, QStringLiteral("en"));
    loadBundle(currentLanguage_);
}

namespace {
LocalizationService* g_installed = nullptr;

// The table the shared service will read, being read ahead on a worker.
struct Prefetched {
    std::mutex mutex;
    QString file;
    QFuture<QHash<QString, QString>> table;
};
Prefetched& prefetched() {
    static Prefetched p;
    return p;
}

// Takes the prefetched table when it is for exactly this file, otherwise parses the file here. The
// prefetch is handed out once: a later load of the same path reads the file again.
QHash<QString, QString> loadTable(const QString& file) {
    {
        Prefetched& p = prefetched();
        std::unique_lock lock(p.mutex);
        if (p.file == file && p.table.isValid()) {
            QFuture<QHash<QString, QString>> table = std::exchange(p.table, {});
            p.file.clear();
            // Released before result(), which may block until the worker is done, so the mutex is
            // not held through that wait.
            lock.unlock();
            // Read from the program's own resources: what is left to wait for is the parse under way.
            return table.result();
        }
    }
    return StringsFile::load(file);
}
}  // namespace

void LocalizationService::prefetchSharedTable() {
    if (g_installed) return;
    const QString moduleBundle = ResourceBundle::moduleBundle();
    const Located found = locate(Defaults::shared().stringOr(kDefaultsKey, QStringLiteral("en")), moduleBundle,
                                 ResourceBundle::mainResourceDir());
    // Must build the same string as useBundle and the last resort in loadBundle, since loadTable
    // compares paths as text; with any difference the prefetched table would stay unused.
    const QString file = (found.where == Located::Where::root ? moduleBundle : found.folder) +
                         QStringLiteral("/Localizable.strings");
    Prefetched& p = prefetched();
    std::lock_guard lock(p.mutex);
    p.file = file;
    p.table = QtConcurrent::run([file] { return StringsFile::load(file); });
}

void LocalizationService::setShared(LocalizationService* service) { g_installed = service; }

LocalizationService& LocalizationService::shared() {
    if (g_installed) return *g_installed;
    // Created on first use and never deleted, so it stays valid for code that runs while statics
    // are destroyed.
    static LocalizationService* instance =
        new LocalizationService(Defaults::shared(), ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir());
    return *instance;
}

void LocalizationService::setCurrentLanguage(const QString& code) {
    currentLanguage_ = code;
    defaults_.set(kDefaultsKey, code);
    // The new table must be in place before the signal and the notification, since a listener may
    // look its texts up at once.
    loadBundle(code);
    emit currentLanguageChanged(code);
    NotificationCenter::shared().post(kChangedNotification);
}

// Spellings to try, closest first and without duplicates: "zh-Hans" gives zh-Hans, zh_Hans, zh,
// zh-hans, zh_hans. Only hyphens are split, so "pt_BR" gives just pt_BR and pt_br.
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

std::optional<QString> LocalizationService::findLproj(const QString& root, const QString& name) {
    if (root.isEmpty()) return std::nullopt;
    const QString path = root + "/" + name + ".lproj";
    if (QFileInfo(path).isDir()) return path;
    return std::nullopt;
}

LocalizationService::Located LocalizationService::locate(const QString& code, const QString& moduleBundle,
                                                         const QString& mainBundle) {
    // Both roots are tried for a name before the next name, so an exact folder in the main bundle
    // wins over a shorter name in the module bundle.
    for (const QString& name : candidateNames(code)) {
        if (auto path = findLproj(moduleBundle, name)) return {*path, name, Located::Where::moduleBundle};
        if (auto path = findLproj(mainBundle, name)) return {*path, name, Located::Where::mainBundle};
    }
    for (const QString& root : {moduleBundle, mainBundle})
        if (auto path = findLproj(root, QStringLiteral("en"))) return {*path, QStringLiteral("en"), Located::Where::english};
    return {QString(), QString(), Located::Where::root};
}

void LocalizationService::useBundle(const QString& path) {
    bundlePath_ = path;
    // The folder's name, not the requested code: if "de" falls back to en.lproj, plurals must
    // follow English, the language of the texts.
    tableLanguage_ = QFileInfo(path).completeBaseName();
    table_ = loadTable(path + "/Localizable.strings");
}

void LocalizationService::loadBundle(const QString& code) {
    Log::line(QStringLiteral("🌍 LocalizationService: Attempting to load bundle for: ") + code);
    const QStringList names = candidateNames(code);
    Log::line(QStringLiteral("🔎 Looking for bundles: [") + names.join(", ") + "]");
    const Located found = locate(code, moduleBundle_, mainBundle_);
    switch (found.where) {
    case Located::Where::moduleBundle:
        useBundle(found.folder);
        Log::line(QStringLiteral("✅ Found bundle in Bundle.moduleBundle for '") + found.name + "' at " + found.folder);
        return;
    case Located::Where::mainBundle:
        useBundle(found.folder);
        Log::line(QStringLiteral("✅ Found bundle in Bundle.main for '") + found.name + "' at " + found.folder);
        return;
    case Located::Where::english:
    case Located::Where::root: break;
    }
    Log::line(QStringLiteral("⚠️ LocalizationService: Could not find bundle for ") + code +
              QStringLiteral(". Falling back to English."));
    if (found.where == Located::Where::english) {
        useBundle(found.folder);
        Log::line(QStringLiteral("⚠️ Using English fallback bundle."));
        return;
    }
    bundlePath_ = moduleBundle_;
    tableLanguage_ = QStringLiteral("en");
    table_ = loadTable(moduleBundle_ + "/Localizable.strings");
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
    // For French and 0 the category is "one", so "<key>.one" is tried, then "<key>.other". Only
    // when both are empty does the caller's English text come in, and there the test is count ==
    // 1, so 0 takes `other`.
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
