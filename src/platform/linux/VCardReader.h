#pragma once
#include "platform/Contacts.h"

#include <QByteArray>
#include <QList>
#include <climits>

// Reads vCard 3.0 and 4.0 text (RFC 2426, RFC 6350) into contacts: folded lines,
// escaped values, quoted parameters, TYPE as the label of e-mail addresses, phone
// numbers, addresses, web addresses and social profiles, and BDAY with or without a
// year. A card that is not framed by BEGIN and END, names no version 3.0 or 4.0,
// holds a line that is not a content line or bytes that are not UTF-8 is skipped.
namespace VCardReader {
struct Result {
    QList<Contact> contacts;
    int skipped = 0;  // cards that could not be read
};
// At most `limit` contacts, in the order of the text.
Result read(const QByteArray& text, int limit = INT_MAX);
}  // namespace VCardReader
