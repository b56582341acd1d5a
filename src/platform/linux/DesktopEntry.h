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

// The icon name the entries carry (Icon=), found in the user's icon theme folder.
inline const QString kIconName = QStringLiteral("com.wispertail.app");
// <dataHome>/icons/hicolor/scalable/apps/com.wispertail.app.svg
QString iconPath(const QString& dataHome);
// Puts the program's own icon there (written only when it differs). Empty on success.
QString installIcon(const QString& dataHome);
}  // namespace DesktopEntry
