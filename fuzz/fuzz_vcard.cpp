// The vCard reader: any bytes, at most the limit of contacts, each record holding
// exactly the properties it says it holds.
#include "FuzzSupport.h"
#include "platform/linux/VCardReader.h"

#include <QDate>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int limit = data[0] % 8;
    const VCardReader::Result r = VCardReader::read(fuzz::bytes(data + 1, size - 1), limit);
    FUZZ_CHECK(r.contacts.size() <= limit);
    FUZZ_CHECK(r.skipped >= 0);
    using P = Contact::Property;
    for (const Contact& c : r.contacts) {
        FUZZ_CHECK(c.isKeyAvailable(P::givenName) == !c.givenName.isEmpty());
        FUZZ_CHECK(c.isKeyAvailable(P::note) == !c.note.isEmpty());
        FUZZ_CHECK(c.isKeyAvailable(P::emailAddresses) == !c.emailAddresses.isEmpty());
        FUZZ_CHECK(c.isKeyAvailable(P::postalAddresses) == !c.postalAddresses.isEmpty());
        FUZZ_CHECK(c.isKeyAvailable(P::birthday) == c.birthday.has_value());
        if (c.birthday) FUZZ_CHECK(QDate(c.birthday->year.value_or(2000), c.birthday->month, c.birthday->day).isValid());
    }
    // The same bytes read the same way with room for every card.
    const VCardReader::Result all = VCardReader::read(fuzz::bytes(data + 1, size - 1));
    FUZZ_CHECK(all.contacts.mid(0, r.contacts.size()) == r.contacts);
    return 0;
}
