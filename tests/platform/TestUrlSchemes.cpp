/*
 * Registers URL schemes in temporary data and config folders and checks the files that result: the
 * desktop entry, its icon and the [Default Applications] group of mimeapps.list. The list is
 * compared byte for byte, because what a user already has in it must survive. Writing and asking
 * are checked together: after registerHandler(), isDefaultHandler() has to agree, and it needs
 * both the list and the entry. Inode numbers tell a replaced file from an untouched one.
 */
#include "platform/linux/XdgUrlSchemes.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
const QString kExecutable = QStringLiteral("/opt/wispertail/bin/wispertail");
// Has no line break at its end, so rows can place it inside a larger list or add another handler
// after it.
const QByteArray kDefaultLine = QByteArrayLiteral("x-scheme-handler/wispertail=com.wispertail.app.desktop;");

// Fresh data and config homes that do not exist yet, as on a new account.
struct Homes {
    // Owns both homes and deletes them at the end of the test. The two subfolders are not created
    // here, so registerHandler() has to make them.
    QTemporaryDir dir;
    QString data() const { return dir.filePath("share"); }
    QString config() const { return dir.filePath("config"); }
    XdgUrlSchemes schemes(const QString& executable = kExecutable) const {
        return XdgUrlSchemes(data(), config(), executable);
    }
};

// Gives empty bytes for a missing file as well as an empty one; where the difference matters the
// tests check existence separately.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QVERIFY here records the failure but returns only from this helper, so the calling
// test still runs on.
void write(const QString& path, const QByteArray& content) {
    // On a fresh account the parent folders are missing, and opening the file would not create
    // them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    QVERIFY(file.flush());
}

// An atomic replace makes a new inode, so an unchanged one means "not rewritten".
ino_t inodeOf(const QString& path) {
    struct stat st {};
    // 0 stands for a failed stat, so callers must rule it out before comparing two results.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QString execLine(const QString& entryPath) {
    // Takes the first line starting with "Exec=" and returns what follows those 5 characters, with
    // the escapes still in place. No such line gives an empty string.
    for (const QByteArray& line : contentOf(entryPath).split('\n'))
        if (line.startsWith("Exec=")) return QString::fromUtf8(line.mid(5));
    return {};
}
}  // namespace

class TestUrlSchemes : public QObject {
    Q_OBJECT
private slots:
    void freshAccountGetsEntryAndDefault() {
        Homes homes;
        XdgUrlSchemes schemes = homes.schemes();
        // With neither list nor entry present the answer is a plain no.
        QVERIFY(!schemes.isDefaultHandler("wispertail"));
        const auto result = schemes.registerHandler("wispertail");
        QVERIFY2(result.ok, qPrintable(result.error));

        QCOMPARE(schemes.entryPath(), homes.data() + "/applications/com.wispertail.app.desktop");
        const QByteArray entry = contentOf(schemes.entryPath());
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        // Each string must equal a whole line of the entry, so a longer line that merely contains
        // it does not count.
        for (const char* line : {"Type=Application", "Name=Wispertail", "Exec=/opt/wispertail/bin/wispertail %u",
                                 "Icon=com.wispertail.app", "Terminal=false", "MimeType=x-scheme-handler/wispertail;",
                                 "Categories=Utility;"})
            QVERIFY2(entry.split('\n').contains(line), line);
        // The icon the entry names is there, in the user's own theme folder.
        const QByteArray icon = contentOf(homes.data() + "/icons/hicolor/scalable/apps/com.wispertail.app.svg");
        QVERIFY(icon.contains("<svg"));

        // The whole file is compared, so a fresh list holds the group and its one line and nothing
        // more.
        QCOMPARE(contentOf(homes.config() + "/mimeapps.list"), "[Default Applications]\n" + kDefaultLine + '\n');
        QVERIFY(schemes.isDefaultHandler("wispertail"));
        // Being the default for one scheme must not spill over to another.
        QVERIFY(!schemes.isDefaultHandler("mailto"));
    }

    void existingListKeepsEverythingElse_data() {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray d = kDefaultLine;
        // The new line goes to the end of its group but before the blank line, so the gap to the
        // next group is kept.
        QTest::newRow("added to its group, other groups kept")
            << QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n\n"
                          "[Default Applications]\ntext/html=firefox.desktop;\n\n"
                          "[Removed Associations]\nimage/png=eog.desktop;\n")
            << "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
               "[Default Applications]\ntext/html=firefox.desktop;\n" + d + "\n\n"
               "[Removed Associations]\nimage/png=eog.desktop;\n";
        // The old line is overwritten where it stands. Appending instead would leave two lines for
        // the same key in the group.
        QTest::newRow("another handler replaced in place")
            << QByteArray("[Default Applications]\nx-scheme-handler/wispertail=other.desktop;\n"
                          "text/html=firefox.desktop\n")
            << "[Default Applications]\n" + d + "\ntext/html=firefox.desktop\n";
        // The key is recognised despite the spaces around "=". Only the replaced line loses them;
        // the neighbouring line keeps its own.
        QTest::newRow("comments and spacing kept")
            << QByteArray("# chosen by hand\n[Default Applications]\n# browsers\ntext/html = firefox.desktop;\n"
                          "x-scheme-handler/wispertail = old.desktop\n")
            << "# chosen by hand\n[Default Applications]\n# browsers\ntext/html = firefox.desktop;\n" + d + '\n';
        // A blank line is put between the old content and the new group.
        QTest::newRow("group made when absent")
            << QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n")
            << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + d + '\n';
        // Only the line in [Default Applications] decides, so the same key elsewhere is neither
        // changed nor taken as already set.
        QTest::newRow("same key in another group is not the default")
            << QByteArray("[Added Associations]\nx-scheme-handler/wispertail=other.desktop;\n")
            << "[Added Associations]\nx-scheme-handler/wispertail=other.desktop;\n\n[Default Applications]\n" + d +
                   '\n';
        // The missing line break has to be added first, or the new key would be glued to the end
        // of the previous value.
        QTest::newRow("last line without a line break")
            << QByteArray("[Default Applications]\ntext/html=firefox.desktop;")
            << "[Default Applications]\ntext/html=firefox.desktop;\n" + d + '\n';
        // 0xff is not valid UTF-8. Decoding the list to text and encoding it again would replace
        // that byte, so it has to be handled as bytes.
        QTest::newRow("bytes that are not UTF-8 kept")
            << QByteArray("[Default Applications]\ntext/x-\xff=odd.desktop;\n")
            << "[Default Applications]\ntext/x-\xff=odd.desktop;\n" + d + '\n';
    }
    void existingListKeepsEverythingElse() {
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, expected);
        Homes homes;
        XdgUrlSchemes schemes = homes.schemes();
        // Written before registering, so the code has to merge with the list and not start a new
        // one.
        write(schemes.mimeAppsPath(), existing);
        QVERIFY(schemes.registerHandler("wispertail").ok);
        QCOMPARE(contentOf(schemes.mimeAppsPath()), expected);
        QVERIFY(schemes.isDefaultHandler("wispertail"));
    }

    void repeatRegistrationWritesNothing() {
        Homes homes;
        XdgUrlSchemes schemes = homes.schemes();
        QVERIFY(schemes.registerHandler("wispertail").ok);
        const QByteArray entry = contentOf(schemes.entryPath());
        const QByteArray list = contentOf(schemes.mimeAppsPath());
        const ino_t entryInode = inodeOf(schemes.entryPath());
        const ino_t listInode = inodeOf(schemes.mimeAppsPath());
        // Two failed lookups would both give 0 and compare equal, so the checks below would prove
        // nothing.
        QVERIFY(entryInode && listInode);

        QVERIFY(schemes.registerHandler("wispertail").ok);
        // Equal content alone would not show this: a rewrite with the same bytes still changes the
        // inode.
        QCOMPARE(inodeOf(schemes.entryPath()), entryInode);
        QCOMPARE(inodeOf(schemes.mimeAppsPath()), listInode);
        QCOMPARE(contentOf(schemes.entryPath()), entry);
        QCOMPARE(contentOf(schemes.mimeAppsPath()), list);

        // A moved program rewrites its entry; the list already says the right thing.
        XdgUrlSchemes moved = homes.schemes("/usr/local/bin/wispertail");
        QVERIFY(moved.registerHandler("wispertail").ok);
        // The old file still exists while its replacement is written, so the new one cannot have
        // the same inode number.
        QVERIFY(inodeOf(moved.entryPath()) != entryInode);
        QCOMPARE(execLine(moved.entryPath()), QString("/usr/local/bin/wispertail %u"));
        // The list names the entry file and not the program, so moving the program gives no reason
        // to touch it.
        QCOMPARE(inodeOf(moved.mimeAppsPath()), listInode);
    }

    void execQuoting_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        // A plain path stays bare: the generic xdg-open takes the first word as it stands.
        QTest::newRow("plain path") << "/usr/bin/wispertail" << R"(/usr/bin/wispertail %u)";
        QTest::newRow("space") << "/opt/Wisper tail/bin/wispertail" << R"("/opt/Wisper tail/bin/wispertail" %u)";
        // Exec escapes a backslash before " ` $; the string escapes double every backslash again.
        QTest::newRow("quote, dollar, backtick") << R"(/home/a$b/"x"/`w`)" << R"("/home/a\\$b/\\"x\\"/\\`w\\`" %u)";
        // One backslash ends up as four: quoting for Exec makes it two, and the string escape
        // doubles each of those.
        QTest::newRow("backslash") << R"(/opt/back\slash/w)" << R"("/opt/back\\\\slash/w" %u)";
        // A percent sign is doubled so that "%/" is not read as a field code. This alone does not
        // call for quotes.
        QTest::newRow("percent is no field code") << "/opt/100%/w" << R"(/opt/100%%/w %u)";
        // The semicolon needs the quotes but no backslash, unlike the characters in the rows
        // above.
        QTest::newRow("a reserved character quotes") << "/opt/w;x" << R"("/opt/w;x" %u)";
        // The path has a real line break, while the expected raw string has a backslash and an n.
        // The entry therefore stays on one line.
        QTest::newRow("line break") << "/opt/a\nb/w" << R"("/opt/a\nb/w" %u)";
    }
    void execQuoting() {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        Homes homes;
        XdgUrlSchemes schemes = homes.schemes(executable);
        QVERIFY(schemes.registerHandler("wispertail").ok);
        QCOMPARE(execLine(schemes.entryPath()), exec);
        // Compares with the entry for a plain path: an equal number of line breaks means that the
        // path did not add a line of its own to the file.
        QCOMPARE(contentOf(schemes.entryPath()).count('\n'), XdgUrlSchemes::entryText("/x", "wispertail").count('\n'));
    }

    void isDefaultHandlerReadsTheList_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("isDefault");
        // Gives "...app.desktop;other.desktop;": further handlers may follow as long as ours comes
        // first.
        QTest::newRow("ours first") << QByteArray("[Default Applications]\n" + kDefaultLine + "other.desktop;\n")
                                    << true;
        // The first name in the value is the default; later ones are only fallbacks, so being
        // listed is not enough.
        QTest::newRow("ours after another")
            << QByteArray("[Default Applications]\n"
                          "x-scheme-handler/wispertail=other.desktop;com.wispertail.app.desktop;\n")
            << false;
        QTest::newRow("only in another group")
            << QByteArray("[Added Associations]\n" + kDefaultLine + "\n[Default Applications]\n") << false;
        // Empty bytes tell the test to delete the list, not to write an empty one.
        QTest::newRow("no list") << QByteArray() << false;
    }
    void isDefaultHandlerReadsTheList() {
        QFETCH(QByteArray, list);
        QFETCH(bool, isDefault);
        Homes homes;
        XdgUrlSchemes schemes = homes.schemes();
        // Registering first puts the entry in place, so the answer then depends only on the list
        // that replaces the written one.
        QVERIFY(schemes.registerHandler("wispertail").ok);
        if (list.isEmpty()) QVERIFY(QFile::remove(schemes.mimeAppsPath()));
        else write(schemes.mimeAppsPath(), list);
        QCOMPARE(schemes.isDefaultHandler("wispertail"), isDefault);
        // Without the entry the desktop skips the default, so it is not ours either.
        QVERIFY(QFile::remove(schemes.entryPath()));
        // This matters for the "ours first" row, where the list alone would still say yes.
        QVERIFY(!schemes.isDefaultHandler("wispertail"));
    }

    void failuresAreReported_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("blocked");  // what is in the way: "applications" or "mimeapps.list"
        // A URL scheme cannot contain a space, so the name has to be refused before anything is
        // written.
        QTest::newRow("not a scheme") << "wisper tail" << "";
        // Put into the entry unchecked, the break would start a line of its own there.
        QTest::newRow("line break in the scheme") << "wisper\ntail" << "";
        QTest::newRow("applications folder is a file") << "wispertail" << "applications";
        QTest::newRow("mimeapps.list cannot be read") << "wispertail" << "mimeapps.list";
    }
    void failuresAreReported() {
        QFETCH(QString, scheme);
        QFETCH(QString, blocked);
        Homes homes;
        XdgUrlSchemes schemes = homes.schemes();
        // A plain file takes the folder's name, so the entry has nowhere to go.
        if (blocked == "applications") write(homes.data() + "/applications", "not a folder");
        // A folder where the list should be: unreadable as a file, and it must survive.
        if (blocked == "mimeapps.list") QVERIFY(QDir().mkpath(schemes.mimeAppsPath() + "/keep"));
        const auto result = schemes.registerHandler(scheme);
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        // The inner folder keeps the obstacle from being empty, so its survival shows that nothing
        // was cleared away to make room. In the other rows the list must not exist: it may not
        // name a handler whose entry was never written.
        if (blocked == "mimeapps.list") QVERIFY(QFileInfo(schemes.mimeAppsPath() + "/keep").isDir());
        else QVERIFY(!QFile::exists(schemes.mimeAppsPath()));
        // A refused scheme leaves no entry behind either, so the name is checked before the first
        // write.
        if (blocked.isEmpty()) QVERIFY(!QFile::exists(schemes.entryPath()));
        // A failed registration must not be reported as the default afterwards, whichever step
        // failed.
        QVERIFY(!schemes.isDefaultHandler(scheme));
    }
};

WT_TEST(TestUrlSchemes)
#include "TestUrlSchemes.moc"
