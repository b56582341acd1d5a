#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// One entry of the user's address book, read-only.
struct Contact {
    // The properties a record may hold; `available` tells which this one read.
    enum class Property {
        givenName,
        familyName,
        middleName,
        namePrefix,
        nameSuffix,
        organizationName,
        jobTitle,
        emailAddresses,
        phoneNumbers,
        postalAddresses,
        urlAddresses,
        birthday,
        socialProfiles,
        note,
        identifier
    };
    struct LabeledValue {
        QString label;  // "work", "home", ...; empty when the entry names none
        QString value;
        friend bool operator==(const LabeledValue&, const LabeledValue&) = default;
    };
    struct PostalAddress {
        QString label;
        QString street;
        QString city;
        QString state;
        QString postalCode;
        QString country;
        friend bool operator==(const PostalAddress&, const PostalAddress&) = default;
    };
    struct Birthday {
        int month = 0;  // 1-12
        int day = 0;    // 1-31
        std::optional<int> year;
        friend bool operator==(const Birthday&, const Birthday&) = default;
    };

    QString givenName;
    QString familyName;
    QString middleName;
    QString namePrefix;
    QString nameSuffix;
    QString organizationName;
    QString jobTitle;
    QList<LabeledValue> emailAddresses;
    QList<LabeledValue> phoneNumbers;
    QList<PostalAddress> postalAddresses;
    QList<LabeledValue> urlAddresses;
    std::optional<Birthday> birthday;
    QList<LabeledValue> socialProfiles;  // label: the service ("twitter")
    QString note;
    QString identifier;
    QSet<Property> available;

    bool isKeyAvailable(Property p) const { return available.contains(p); }
    friend bool operator==(const Contact&, const Contact&) = default;
};

// The user's contacts. Main thread.
class Contacts {
public:
    enum class AuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
    struct FetchResult {
        QList<Contact> contacts;       // in the store's order
        std::optional<QString> error;  // the store could not be read
    };

    virtual ~Contacts() = default;
    // Cheap; asks nothing of the user.
    virtual AuthorizationStatus authorizationStatus() = 0;
    // Reads at most `limit` contacts away from the main thread; `done` runs on the
    // main thread, never inside this call, unless `context` is destroyed first.
    virtual void fetch(int limit, QObject* context, std::function<void(const FetchResult&)> done) = 0;
};
