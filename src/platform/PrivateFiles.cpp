#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }
}  // namespace

namespace PrivateFiles {

bool makeFolder(const QString& path, QString* error) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray name = QFile::encodeName(absolute);
    if (!QFileInfo(absolute).isDir()) {
        // Missing parents first, each created private; mkdir honours the mode given
        // minus the umask, and 0700 minus any umask of ours stays owner-only.
        const QString parent = QFileInfo(absolute).absolutePath();
        if (parent != absolute && !QFileInfo(parent).isDir() && !makeFolder(parent, error)) return false;
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = QStringLiteral("Cannot create %1: %2").arg(absolute, systemError());
            return false;
        }
    }
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (error) *error = QStringLiteral("%1 is not a folder").arg(absolute);
        return false;
    }
    // Group and others lose their access; the owner's bits stay as the user set them.
    if ((info.st_mode & 077) != 0) ::chmod(name.constData(), info.st_mode & 0700);
    return true;
}

bool createFile(const QString& path, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = QStringLiteral("Cannot create %1: %2").arg(path, systemError());
        return false;
    }
    // An existing file keeps its mode through O_CREAT.
    ::fchmod(fd, 0600);
    ::close(fd);
    return true;
}

void narrowFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        ::chmod(name.constData(), info.st_mode & 0600);
}

}  // namespace PrivateFiles
