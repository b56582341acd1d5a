/*
 * Reads contacts from a folder of .vcf files without blocking the caller. fetch() settles the
 * path, lets readFolder() run on a pool thread and queues the result back to this object's thread,
 * where the callback runs. A file that is too large or cannot be opened is passed over, while an
 * unreadable folder is reported as an error.
 */
#include "platform/linux/VCardFolderContacts.h"

#include "platform/Defaults.h"
#include "platform/linux/VCardReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

VCardFolderContacts::VCardFolderContacts(Defaults* defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    // One thread makes fetches run one after another, in the order they were asked for.
    workers_.setMaxThreadCount(1);
}

// A result still queued here is dropped with the object, and its callback does not run.
VCardFolderContacts::~VCardFolderContacts() { workers_.waitForDone(); }

QString VCardFolderContacts::defaultFolder() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir(dataHome).filePath(QStringLiteral("contacts"));
}

QString VCardFolderContacts::folder() const {
    const Defaults& d = defaults_ ? *defaults_ : Defaults::shared();
    const QString chosen = d.stringOr(kFolderKey).trimmed();
    return chosen.isEmpty() ? defaultFolder() : chosen;
}

Contacts::AuthorizationStatus VCardFolderContacts::authorizationStatus() {
    const QFileInfo info(folder());
    if (!info.exists()) return AuthorizationStatus::notDetermined;
    // On a folder, the execute permission is what lets the files inside be opened.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) return AuthorizationStatus::denied;
    // Permission bits can say yes where the folder still cannot be listed.
    QDir dir(info.absoluteFilePath());
    return dir.isReadable() ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

Contacts::FetchResult VCardFolderContacts::readFolder(const QString& folder, int limit) {
    FetchResult result;
    // Nothing asked for is an empty result without an error, even when the folder is missing.
    if (limit <= 0) return result;
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) {
        result.error = QStringLiteral("The contacts folder cannot be read: ") + folder;
        return result;
    }
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : files) {
        if (result.contacts.size() >= limit) break;
        if (info.suffix().compare(QLatin1String("vcf"), Qt::CaseInsensitive) != 0) continue;
        if (info.size() > kMaxFileBytes) continue;
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Each file may fill only what is left: with a limit of 50 and 48 found, the next gives at
        // most 2.
        const VCardReader::Result read = VCardReader::read(file.read(kMaxFileBytes), limit - int(result.contacts.size()));
        result.contacts += read.contacts;
    }
    return result;
}

void VCardFolderContacts::fetch(int limit, QObject* context, std::function<void(const FetchResult&)> done) {
    // Looked up on the calling thread, so the worker does not touch the settings.
    const QString path = folder();
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // The destructor waits for the worker, so `this` outlives it.
    workers_.start([this, path, limit, hasContext, guard, done = std::move(done)] {
        FetchResult result = readFolder(path, limit);
        QMetaObject::invokeMethod(
            this,
            [result = std::move(result), hasContext, guard, done] {
                // Checked at delivery, since the context may have gone while the files were being
                // read.
                if (hasContext && !guard) return;
                if (done) done(result);
            },
            Qt::QueuedConnection);
    });
}
