// The address book as a folder of vCards, from small fixtures.
#include "platform/linux/VCardFolderContacts.h"
#include "platform/linux/VCardReader.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using P = Contact::Property;

namespace {
QByteArray card(const QByteArray& version, const QByteArray& lines) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "END:VCARD\r\n";
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
}  // namespace

class TestContacts : public QObject {
    Q_OBJECT
private slots:
    // Every property a 3.0 card can give, with folding, escapes and labels.
    void version3Card() {
        const QByteArray text = card("3.0",
            "N:Lovelace;Ada;King;Countess;of Lovelace\r\n"
            "FN:Ada Lovelace\r\n"
            "ORG:Analytical Engines;Research\r\n"
            "TITLE:Mathematician\r\n"
            "EMAIL;TYPE=INTERNET,WORK:ada@example.org\r\n"
            "EMAIL;TYPE=INTERNET;TYPE=HOME:ada@home.example\r\n"
            "TEL;TYPE=CELL:+44 20 7946 0000\r\n"
            "TEL:+44 20 7946 0001\r\n"
            "ADR;TYPE=HOME:;;12 St James\\'s Square;London;;SW1Y 4JH;United Kingdom\r\n"
            "URL;TYPE=WORK:https://example.org/ada\r\n"
            "BDAY:1815-12-10\r\n"
            "X-SOCIALPROFILE;type=twitter:https://twitter.com/ada\r\n"
            "NOTE:First line\\nsecond\\, with comma\\; and semicolon and a long\r\n"
            "  folded tail\r\n"
            "UID:urn:uuid:1234\r\n"
            "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n");
        const VCardReader::Result r = VCardReader::read(text);
        QCOMPARE(r.skipped, 0);
        QCOMPARE(r.contacts.size(), 1);
        const Contact& c = r.contacts[0];
        QCOMPARE(c.familyName, QStringLiteral("Lovelace"));
        QCOMPARE(c.givenName, QStringLiteral("Ada"));
        QCOMPARE(c.middleName, QStringLiteral("King"));
        QCOMPARE(c.namePrefix, QStringLiteral("Countess"));
        QCOMPARE(c.nameSuffix, QStringLiteral("of Lovelace"));
        QCOMPARE(c.organizationName, QStringLiteral("Analytical Engines"));
        QCOMPARE(c.jobTitle, QStringLiteral("Mathematician"));
        QCOMPARE(c.emailAddresses, (QList<Contact::LabeledValue>{{"work", "ada@example.org"}, {"home", "ada@home.example"}}));
        QCOMPARE(c.phoneNumbers, (QList<Contact::LabeledValue>{{"cell", "+44 20 7946 0000"}, {"", "+44 20 7946 0001"}}));
        QCOMPARE(c.postalAddresses,
                 (QList<Contact::PostalAddress>{{"home", "12 St James's Square", "London", "", "SW1Y 4JH", "United Kingdom"}}));
        QCOMPARE(c.urlAddresses, (QList<Contact::LabeledValue>{{"work", "https://example.org/ada"}}));
        QCOMPARE(c.birthday, (std::optional<Contact::Birthday>(Contact::Birthday{12, 10, 1815})));
        QCOMPARE(c.socialProfiles, (QList<Contact::LabeledValue>{{"twitter", "https://twitter.com/ada"}}));
        QCOMPARE(c.note, QStringLiteral("First line\nsecond, with comma; and semicolon and a long folded tail"));
        QCOMPARE(c.identifier, QStringLiteral("urn:uuid:1234"));
        QCOMPARE(c.available, (QSet<P>{P::givenName, P::familyName, P::middleName, P::namePrefix, P::nameSuffix,
                                       P::organizationName, P::jobTitle, P::emailAddresses, P::phoneNumbers,
                                       P::postalAddresses, P::urlAddresses, P::birthday, P::socialProfiles, P::note,
                                       P::identifier}));
    }

    // 4.0: groups, quoted parameters holding a colon, tel: addresses, caret escapes.
    void version4Card() {
        const QByteArray text = card("4.0",
            "item1.N:Hopper;Grace;;;\n"
            "item1.TEL;VALUE=uri;TYPE=\"voice,work\":tel:+1-555-0100\n"
            "EMAIL;PREF=1;LABEL=\"Office: ^'main^'\":grace@example.org\n"
            "BDAY:--1209\n");
        const VCardReader::Result r = VCardReader::read(text);
        QCOMPARE(r.contacts.size(), 1);
        const Contact& c = r.contacts[0];
        QCOMPARE(c.givenName, QStringLiteral("Grace"));
        QCOMPARE(c.familyName, QStringLiteral("Hopper"));
        QCOMPARE(c.phoneNumbers, (QList<Contact::LabeledValue>{{"voice", "+1-555-0100"}}));
        QCOMPARE(c.emailAddresses, (QList<Contact::LabeledValue>{{"", "grace@example.org"}}));
        QCOMPARE(c.birthday, (std::optional<Contact::Birthday>(Contact::Birthday{12, 9, std::nullopt})));
        // Empty name parts are not properties the card holds.
        QVERIFY(!c.isKeyAvailable(P::middleName));
        QVERIFY(!c.isKeyAvailable(P::note));
    }

    void birthdays_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("month");  // 0: no birthday
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("year");  // 0: none
        QTest::newRow("basic form") << QByteArray("BDAY:19850412") << 4 << 12 << 1985;
        QTest::newRow("with a time") << QByteArray("BDAY:1985-04-12T00:00:00Z") << 4 << 12 << 1985;
        QTest::newRow("without a year, dashes") << QByteArray("BDAY:--04-12") << 4 << 12 << 0;
        QTest::newRow("29 February without a year") << QByteArray("BDAY:--0229") << 2 << 29 << 0;
        QTest::newRow("29 February of a leap year") << QByteArray("BDAY:2000-02-29") << 2 << 29 << 2000;
        QTest::newRow("29 February of another year") << QByteArray("BDAY:2001-02-29") << 0 << 0 << 0;
        QTest::newRow("month 13") << QByteArray("BDAY:--1301") << 0 << 0 << 0;
        QTest::newRow("text value") << QByteArray("BDAY;VALUE=text:circa 1800") << 0 << 0 << 0;
    }
    void birthdays() {
        QFETCH(QByteArray, line);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(int, year);
        const VCardReader::Result r = VCardReader::read(card("3.0", "FN:X\r\n" + line + "\r\n"));
        QCOMPARE(r.contacts.size(), 1);  // a birthday that does not read costs only itself
        const Contact& c = r.contacts[0];
        QCOMPARE(c.isKeyAvailable(P::birthday), month != 0);
        if (month == 0) return;
        QCOMPARE(c.birthday->month, month);
        QCOMPARE(c.birthday->day, day);
        QCOMPARE(c.birthday->year, year ? std::optional<int>(year) : std::nullopt);
    }

    // A bad card is skipped; the cards around it are read.
    void badCards_data() {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("version 2.1") << card("2.1", "FN:Old\r\n");
        QTest::newRow("no version") << QByteArray("BEGIN:VCARD\r\nFN:Nobody\r\nEND:VCARD\r\n");
        QTest::newRow("a line without a colon") << card("3.0", "FN:Half\r\nbroken line\r\n");
        QTest::newRow("a name with spaces") << card("3.0", "F N:Half\r\n");
        QTest::newRow("bytes that are not UTF-8") << card("3.0", "FN:\xff\xfe\r\n");
        QTest::newRow("never ended") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Open\r\n");
    }
    void badCards() {
        QFETCH(QByteArray, bad);
        const QByteArray text = card("3.0", "FN:First\r\n") + bad + card("4.0", "FN:Last\r\n");
        const VCardReader::Result r = VCardReader::read(text);
        QStringList names;
        for (const Contact& c : r.contacts) names << c.givenName;
        QCOMPARE(names, (QStringList{"First", "Last"}));
        QCOMPARE(r.skipped, 1);
    }

    void lineEndingsAndBom() {
        const QByteArray text = "\xEF\xBB\xBF" + card("3.0", "FN:Bom\r\n").replace("\r\n", "\n");
        const VCardReader::Result r = VCardReader::read(text);
        QCOMPARE(r.contacts.size(), 1);
        QCOMPARE(r.contacts[0].givenName, QStringLiteral("Bom"));
        QCOMPARE(r.contacts[0].available, QSet<P>{P::givenName});
    }

    // --- the folder ---------------------------------------------------------------

    void status_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("status");
        QTest::newRow("missing") << "missing" << int(Contacts::AuthorizationStatus::notDetermined);
        QTest::newRow("readable folder") << "folder" << int(Contacts::AuthorizationStatus::authorized);
        QTest::newRow("a file instead") << "file" << int(Contacts::AuthorizationStatus::denied);
        QTest::newRow("unreadable folder") << "locked" << int(Contacts::AuthorizationStatus::denied);
    }
    void status() {
        QFETCH(QString, shape);
        QFETCH(int, status);
        if (shape == "locked" && ::geteuid() == 0) QSKIP("root reads every folder");
        TestEnvironment env;
        QTemporaryDir dir;
        const QString folder = dir.filePath("book");
        if (shape == "folder" || shape == "locked") QVERIFY(QDir().mkdir(folder));
        if (shape == "file") QVERIFY(writeFile(folder, "x"));
        if (shape == "locked") QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner));
        env.defaults->set(VCardFolderContacts::kFolderKey, folder);
        VCardFolderContacts contacts(env.defaults.get());
        QCOMPARE(int(contacts.authorizationStatus()), status);
        if (shape == "locked") QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void defaultFolderFollowsXdg() {
        const QByteArray before = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", "/srv/data");
        QCOMPARE(VCardFolderContacts::defaultFolder(), QStringLiteral("/srv/data/contacts"));
        qputenv("XDG_DATA_HOME", "relative/path");
        QCOMPARE(VCardFolderContacts::defaultFolder(), QDir::homePath() + "/.local/share/contacts");
        if (before.isEmpty()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", before);
        TestEnvironment env;
        VCardFolderContacts contacts(env.defaults.get());
        QCOMPARE(contacts.folder(), VCardFolderContacts::defaultFolder());
    }

    // Files in name order, .vcf only, at most 50 cards in all, read off the main thread.
    void fetchReadsTheFolder() {
        TestEnvironment env;
        QTemporaryDir dir;
        QByteArray many;
        for (int i = 0; i < 45; ++i) many += card("3.0", QStringLiteral("FN:B%1\r\n").arg(i, 2, 10, QLatin1Char('0')).toUtf8());
        QVERIFY(writeFile(dir.filePath("b.vcf"), many));
        QVERIFY(writeFile(dir.filePath("a.VCF"), card("3.0", "FN:A\r\n") + card("2.1", "FN:Old\r\n")));
        QVERIFY(writeFile(dir.filePath("c.vcf"), card("3.0", "FN:C1\r\n") + card("3.0", "FN:C2\r\n") +
                                                      card("3.0", "FN:C3\r\n") + card("3.0", "FN:C4\r\n") +
                                                      card("3.0", "FN:C5\r\n")));
        QVERIFY(writeFile(dir.filePath("d.vcf"), card("3.0", "FN:D\r\n")));
        QVERIFY(writeFile(dir.filePath("notes.txt"), card("3.0", "FN:Txt\r\n")));
        env.defaults->set(VCardFolderContacts::kFolderKey, dir.path());
        VCardFolderContacts contacts(env.defaults.get());
        std::optional<Contacts::FetchResult> result;
        contacts.fetch(50, nullptr, [&result](const Contacts::FetchResult& r) { result = r; });
        QVERIFY(!result);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->error);
        QCOMPARE(result->contacts.size(), 50);
        QCOMPARE(result->contacts.first().givenName, QStringLiteral("A"));
        QCOMPARE(result->contacts.at(1).givenName, QStringLiteral("B00"));
        QCOMPARE(result->contacts.last().givenName, QStringLiteral("C4"));
    }

    void fetchOfAMissingFolder() {
        TestEnvironment env;
        QTemporaryDir dir;
        env.defaults->set(VCardFolderContacts::kFolderKey, dir.filePath("none"));
        VCardFolderContacts contacts(env.defaults.get());
        std::optional<Contacts::FetchResult> result;
        contacts.fetch(50, nullptr, [&result](const Contacts::FetchResult& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->error.has_value());
        QVERIFY(result->contacts.isEmpty());
    }
};

WT_TEST(TestContacts)
#include "TestContacts.moc"
