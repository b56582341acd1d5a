#include "platform/linux/XdgUrlSchemes.h"

#include "platform/linux/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
const QByteArray kDefaultsGroup = QByteArrayLiteral("[Default Applications]");

QByteArray mimeKey(const QString& scheme) { return "x-scheme-handler/" + scheme.toLower().toUtf8(); }

bool isScheme(const QString& scheme) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

bool isGroupHeader(const QByteArray& trimmed) { return trimmed.startsWith('[') && trimmed.endsWith(']'); }

// The key of a "key=value" line, or empty for comments, blanks and headers.
QByteArray keyOf(const QByteArray& trimmed) {
    if (trimmed.isEmpty() || trimmed.startsWith('#') || isGroupHeader(trimmed)) return {};
    const qsizetype eq = trimmed.indexOf('=');
    return eq < 0 ? QByteArray() : trimmed.left(eq).trimmed();
}
}  // namespace

XdgUrlSchemes::XdgUrlSchemes(QString dataHome, QString configHome, QString executable)
    : dataHome_(std::move(dataHome)), configHome_(std::move(configHome)), executable_(std::move(executable)) {
    if (dataHome_.isEmpty()) dataHome_ = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (configHome_.isEmpty()) configHome_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString XdgUrlSchemes::entryPath() const {
    return QDir(dataHome_).filePath(QStringLiteral("applications/") + kDesktopId);
}
QString XdgUrlSchemes::mimeAppsPath() const { return QDir(configHome_).filePath(QStringLiteral("mimeapps.list")); }

QString XdgUrlSchemes::entryText(const QString& executable, const QString& scheme) {
    // Shown in the menu: the entry carries the program's own id, so it is also how
    // the user starts a tray program that has no window to come back to.
    // StartupNotify is off because no window ever ends the busy cursor.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Wispertail\n"
               "Comment=Push-to-talk dictation\n"
               "Exec=%1 %u\n"
               "Icon=%3\n"
               "Terminal=false\n"
               "StartupNotify=false\n"
               "MimeType=x-scheme-handler/%2;\n"
               "Categories=Utility;\n")
        .arg(DesktopEntry::execArgument(executable), scheme.toLower(), DesktopEntry::kIconName);
}

QByteArray XdgUrlSchemes::withDefault(const QByteArray& existing, const QString& scheme, const QString& desktopId) {
    const QByteArray key = mimeKey(scheme);
    const QByteArray entry = key + '=' + desktopId.toUtf8() + ';';
    QByteArray text = existing;
    if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();  // after the final line break

    qsizetype groupEnd = -1;  // the line after the group's last non-blank line
    bool inGroup = false;
    bool replaced = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (isGroupHeader(trimmed)) {
            inGroup = trimmed == kDefaultsGroup;
            if (inGroup && groupEnd < 0) groupEnd = i + 1;
            continue;
        }
        if (!inGroup) continue;
        if (keyOf(trimmed) == key) {
            lines[i] = entry;
            replaced = true;
        }
        if (!trimmed.isEmpty() && groupEnd >= 0 && groupEnd <= i) groupEnd = i + 1;
    }
    if (!replaced) {
        if (groupEnd >= 0) {
            lines.insert(groupEnd, entry);
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QByteArray();
            lines << kDefaultsGroup << entry;
        }
    }
    return lines.join('\n') + '\n';
}

UrlSchemes::Result XdgUrlSchemes::registerHandler(const QString& scheme) {
    if (!isScheme(scheme)) return {false, QStringLiteral("Not a URL scheme: %1").arg(scheme)};
    const QString exe = executable_.isEmpty() ? QCoreApplication::applicationFilePath() : executable_;
    if (exe.isEmpty()) return {false, QStringLiteral("The program's own path is unknown")};
    // The icon is for menus and launchers only: without it the entry still does its job.
    DesktopEntry::installIcon(dataHome_);
    if (QString error = DesktopEntry::writeIfChanged(entryPath(), entryText(exe, scheme).toUtf8()); !error.isEmpty())
        return {false, error};

    // The user's list holds other programs' choices: never replace one we could not read.
    QByteArray existing;
    QFile file(mimeAppsPath());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return {false, QStringLiteral("Cannot read %1: %2").arg(mimeAppsPath(), file.errorString())};
        existing = file.readAll();
        file.close();
    }
    if (QString error = DesktopEntry::writeIfChanged(mimeAppsPath(), withDefault(existing, scheme, kDesktopId));
        !error.isEmpty())
        return {false, error};
    return {};
}

bool XdgUrlSchemes::isDefaultHandler(const QString& scheme) const {
    if (!isScheme(scheme) || !QFile::exists(entryPath())) return false;
    QFile file(mimeAppsPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray key = mimeKey(scheme);
    QByteArray value;
    bool inGroup = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (isGroupHeader(trimmed)) inGroup = trimmed == kDefaultsGroup;
        else if (inGroup && keyOf(trimmed) == key) value = trimmed.mid(trimmed.indexOf('=') + 1);
    }
    // The first listed application is the default.
    for (const QByteArray& id : value.split(';'))
        if (!id.trimmed().isEmpty()) return id.trimmed() == kDesktopId.toUtf8();
    return false;
}
