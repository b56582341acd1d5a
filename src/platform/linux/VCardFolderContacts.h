#pragma once
#include "platform/Contacts.h"

#include <QObject>
#include <QThreadPool>

class Defaults;

// The address book as a folder of .vcf files, the form desktop address books sync
// to: $XDG_DATA_HOME/contacts unless the setting "ContactsFolder" names another.
// A readable folder counts as authorized, a missing one as not determined, one that
// cannot be read as denied. Files are read in name order on a worker of its own.
class VCardFolderContacts final : public QObject, public Contacts {
    Q_OBJECT
public:
    static inline const QString kFolderKey = QStringLiteral("ContactsFolder");
    // Larger files are passed over (a card with a photo is a few hundred kilobytes).
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

    // Without `defaults` the process-wide settings are read.
    explicit VCardFolderContacts(Defaults* defaults = nullptr, QObject* parent = nullptr);
    ~VCardFolderContacts() override;  // waits for a fetch under way

    AuthorizationStatus authorizationStatus() override;
    void fetch(int limit, QObject* context, std::function<void(const FetchResult&)> done) override;

    QString folder() const;
    static QString defaultFolder();
    // Reads the folder on the calling thread (the worker's job).
    static FetchResult readFolder(const QString& folder, int limit);

private:
    Defaults* defaults_;
    QThreadPool workers_;
};
