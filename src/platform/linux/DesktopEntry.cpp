#include "platform/linux/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace DesktopEntry {
QString execArgument(const QString& argument) {
    // Exec level: an argument with a reserved character is quoted whole, with
    // " ` $ \ escaped inside; any other stays bare, since simple launchers (the
    // generic xdg-open) take the first word as the program and cannot unquote it.
    // A % is doubled either way.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        if (reserved.contains(c)) quote = true;
    QString exec;
    exec.reserve(argument.size() + 2);
    if (quote) exec += '"';
    for (const QChar c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
        if (c == '%') exec += '%';
        exec += c;
    }
    if (quote) exec += '"';
    // String level, which readers undo first: so a backslash of the quoting is
    // written twice, and a literal one four times.
    QString text;
    text.reserve(exec.size());
    for (const QChar c : exec) {
        switch (c.unicode()) {
        case '\\': text += QStringLiteral("\\\\"); break;
        case '\n': text += QStringLiteral("\\n"); break;
        case '\t': text += QStringLiteral("\\t"); break;
        case '\r': text += QStringLiteral("\\r"); break;
        default: text += c;
        }
    }
    return text;
}

QString writeIfChanged(const QString& path, const QByteArray& content) {
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) return {};
    existing.close();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("Cannot create %1").arg(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    file.write(content);
    if (!file.commit()) return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}
QString iconPath(const QString& dataHome) {
    return QDir(dataHome).filePath(QStringLiteral("icons/hicolor/scalable/apps/") + kIconName + QStringLiteral(".svg"));
}

QString installIcon(const QString& dataHome) {
    QFile source(QStringLiteral(":/Wispertail_Wispertail.bundle/Assets/Icons/wispertail.svg"));
    if (!source.open(QIODevice::ReadOnly)) return QStringLiteral("The program's icon is missing from its resources");
    return writeIfChanged(iconPath(dataHome), source.readAll());
}
}  // namespace DesktopEntry
