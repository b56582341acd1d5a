/*
 * Picks the folder the program's resources are read from. standardLocations() names the places,
 * candidates() turns them into an ordered list of paths, and find() takes the first that
 * qualifies() accepts. moduleBundle() keeps that answer for the life of the process, so the
 * application object should exist before its first call.
 */
#include "app/ResourceBundle.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

ResourceBundle::Locations ResourceBundle::standardLocations() {
    Locations l;
    l.mainResourceDir = QStringLiteral(":");
    // The application's folder is known only once there is an application object; until then the
    // current folder stands in.
    l.mainBundleDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // From "/opt/w/bin" this gives "/opt/w/share/wispertail".
    l.installedDataDir = QDir::cleanPath(l.mainBundleDir + QStringLiteral("/../share/wispertail"));
    return l;
}

QStringList ResourceBundle::candidates(const Locations& l) {
    QStringList list;
    if (!l.mainResourceDir.isEmpty()) list << l.mainResourceDir + "/" + kBundleName;
    list << l.mainBundleDir + "/" + kBundleName;
    list << l.installedDataDir + "/" + kBundleName;
    if (!l.codeResourceDir.isEmpty()) list << l.codeResourceDir + "/" + kBundleName;
    if (!l.mainResourceDir.isEmpty()) list << l.mainResourceDir;
    return list;
}

bool ResourceBundle::qualifies(const QString& path) {
    const QFileInfo dir(path);
    if (!dir.isDir()) return false;
    return QFileInfo(path + "/en.lproj").isDir() || QFileInfo::exists(path + "/Assets/Icons/apple-logo.icns") ||
           QFileInfo::exists(path + "/wispertail@2x.png");
}

QString ResourceBundle::find(const Locations& l) {
    for (const QString& candidate : candidates(l)) {
        if (qualifies(candidate)) {
            Log::line(QStringLiteral("📦 Found resource bundle at: ") + candidate);
            return candidate;
        }
    }
    Log::line(QStringLiteral("⚠️ Could not find resource bundle, falling back to main bundle"));
    // This folder was not tested, so files looked up in it may be absent.
    return l.mainBundleDir;
}

const QString& ResourceBundle::moduleBundle() {
    static const QString bundle = find(standardLocations());
    return bundle;
}

const QString& ResourceBundle::mainResourceDir() {
    static const QString dir = standardLocations().mainResourceDir;
    return dir;
}
