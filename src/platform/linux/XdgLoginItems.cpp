#include "platform/linux/XdgLoginItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

XdgLoginItems::XdgLoginItems(QString autostartDir, QString executable)
    : autostartDir_(std::move(autostartDir)), executable_(std::move(executable)) {
    if (autostartDir_.isEmpty())
        autostartDir_ =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("autostart");
}

QString XdgLoginItems::entryPath() const { return QDir(autostartDir_).filePath(kFileName); }

QString XdgLoginItems::entryText(const QString& executable) {
    // Exec quoting per the desktop-entry rules: quote the path, escape what needs it.
    QString quoted = executable;
    quoted.replace('\\', "\\\\").replace('"', "\\\"").replace('`', "\\`").replace('$', "\\$");
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Wispertail\n"
               "Comment=Push-to-talk dictation\n"
               "Exec=\"%1\"\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(quoted);
}

LoginItems::Result XdgLoginItems::registerAtLogin() {
    const QString exe = executable_.isEmpty() ? QCoreApplication::applicationFilePath() : executable_;
    if (!QDir().mkpath(autostartDir_)) return {false, QStringLiteral("Cannot create %1").arg(autostartDir_)};
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) return {false, file.errorString()};
    file.write(entryText(exe).toUtf8());
    if (!file.commit()) return {false, file.errorString()};
    return {};
}

LoginItems::Result XdgLoginItems::unregisterAtLogin() {
    QFile file(entryPath());
    if (!file.exists()) return {};
    if (!file.remove()) return {false, file.errorString()};
    return {};
}

bool XdgLoginItems::isRegistered() const { return QFile::exists(entryPath()); }
