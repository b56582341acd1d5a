#pragma once
#include "platform/Contacts.h"

#include <QObject>

// An address book the test fills. fetch() answers on the next turn of the event loop.
class FakeContacts final : public QObject, public Contacts {
    Q_OBJECT
public:
    AuthorizationStatus authorizationStatus() override;
    void fetch(int limit, QObject* context, std::function<void(const FetchResult&)> done) override;

    AuthorizationStatus status = AuthorizationStatus::notDetermined;
    QList<Contact> contacts;
    std::optional<QString> error;  // set: every fetch fails with it
    QList<int> fetchLimits;        // the limit of every fetch, in order
};
