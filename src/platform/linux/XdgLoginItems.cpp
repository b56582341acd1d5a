/*
 * Turns launch at login on and off by writing and deleting one desktop entry file. That file is
 * the only record of the setting, and registering, unregistering and querying all find it through
 * entryPath().
 */
#include "platform/linux/XdgLoginItems.h"

#include "platform/linux/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

XdgLoginItems::XdgLoginItems(QString autostartDir, QString executable)
    : autostartDir_(std::move(autostartDir)), executable_(std::move(executable)) {
    if (autostartDir_.isEmpty())
        autostartDir_ =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("autostart");
}

QString XdgLoginItems::entryPath() const { return QDir(autostartDir_).filePath(kFileName); }

QString XdgLoginItems::entryText(const QString& executable) {
    // One arg() call fills both places in a single pass, so a "%2" inside the executable's path is
    // not replaced by the icon name.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Wispertail\n"
               "Comment=Push-to-talk dictation\n"
               "Exec=%1\n"
               "Icon=%2\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(DesktopEntry::execArgument(executable), DesktopEntry::kIconName);
}

LoginItems::Result XdgLoginItems::registerAtLogin() {
    const QString exe = executable_.isEmpty() ? QCoreApplication::applicationFilePath() : executable_;
    if (QString error = DesktopEntry::writeIfChanged(entryPath(), entryText(exe).toUtf8()); !error.isEmpty())
        return {false, error};
    return {};
}

LoginItems::Result XdgLoginItems::unregisterAtLogin() {
    QFile file(entryPath());
    // Already absent counts as success, so repeated calls are harmless.
    if (!file.exists()) return {};
    if (!file.remove()) return {false, file.errorString()};
    return {};
}

// Checks existence only: an entry whose Exec line names another executable still counts as
// registered.
bool XdgLoginItems::isRegistered() const { return QFile::exists(entryPath()); }
