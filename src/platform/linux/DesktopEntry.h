#pragma once
#include <QByteArray>
#include <QString>

// Pieces shared by the desktop entries the program writes (autostart, URL handler).
namespace DesktopEntry {
// One Exec argument as it is written in the file: quoted, with the Exec escapes
// and then the general string escapes on top, and '%' doubled so it is no field code.
QString execArgument(const QString& argument);

// Replaces `path` atomically with `content`, only when its content differs
// (so file watchers see nothing on a repeat). Creates the parent folder.
// Empty on success, else the reason.
QString writeIfChanged(const QString& path, const QByteArray& content);
}  // namespace DesktopEntry
