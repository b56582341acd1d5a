#pragma once
#include <QString>

// Files and folders that hold the user's data (recordings, corrections, logs) are
// created private whatever the umask: folders 0700, files 0600. Earlier versions
// created them readable by everyone, so existing ones are narrowed too: group and
// others lose their access, the owner's own bits stay as they are.
namespace PrivateFiles {

// Creates the folder (and any missing parent, each 0700), or narrows it.
// False with the reason when it does not exist afterwards.
bool makeFolder(const QString& path, QString* error = nullptr);
// Creates the file empty (or truncates it) with mode 0600; false with the reason.
bool createFile(const QString& path, QString* error = nullptr);
// Narrows an existing regular file; a missing file is left missing.
void narrowFile(const QString& path);

}  // namespace PrivateFiles
