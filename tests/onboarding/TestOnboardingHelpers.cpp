// Onboarding helpers: the token field's keys and menu, the logo's lookup
// order, the language order and the option texts of the profile.
#include "onboarding/AppLogo.h"
#include "onboarding/ProfilePreferences.h"
#include "onboarding/TokenTextField.h"
#include "support/FakePasteboard.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Takes the flag before the accents, because more rows need a flag; Language itself has them the
// other way round, as the return shows.
Language language(const QString& name, const QString& code, std::optional<QString> flag = std::nullopt,
                  std::optional<QList<LanguageAccent>> accents = std::nullopt) {
    return Language{name, code, std::move(accents), std::move(flag)};
}
// Reduces a list to its codes, which tell apart entries whose names differ just in letter case,
// such as "german" with de and "GERMAN" with DE.
QStringList codes(const QList<Language>& list) {
    QStringList out;
    for (const Language& l : list) out << l.code;
    return out;
}
// False when the file cannot be opened or takes fewer bytes than given. The file is closed on
// return, before the logo lookup reads it.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
// Encodes a plain 8 by 8 image in memory. RGB32 has no transparency, so a clear corner in the
// finished logo must come from the rounding and not from the picture.
QByteArray png(Qt::GlobalColor colour) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
// The rectangle covers the whole view box, so this logo too is opaque from edge to edge.
const QByteArray kSvg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='10' height='10' "
                        "fill='lime'/></svg>";
}  // namespace

// The slots cover separate helpers and share no state: each one builds its own field, folder or
// catalogue, so they may run in any order.
class TestOnboardingHelpers : public QObject {
    Q_OBJECT
private slots:
    // Ctrl+C: the whole text when shown, nothing while masked; Ctrl+X never leaks a masked token.
    void copyKeys_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("masked, Ctrl+C") << false << int(Qt::Key_C) << "earlier";
        QTest::newRow("masked, Ctrl+X") << false << int(Qt::Key_X) << "earlier";
        // Six characters are selected, yet the whole token must be copied: half a token is of no
        // use anywhere.
        QTest::newRow("shown, part selected, Ctrl+C") << true << int(Qt::Key_C) << "secret-token-text";
    }
    void copyKeys() {
        QFETCH(bool, shown);
        QFETCH(int, key);
        QFETCH(QString, clipboard);
        TestEnvironment env;
        FakePasteboard board;
        // Known text is put on the clipboard first, so that "left alone" can be told from
        // "cleared".
        board.setString("earlier");
        TokenTextField field(nullptr, &board);
        field.setText("secret-token-text");
        field.setShown(shown);
        field.setSelection(0, 6);
        QTest::keyClick(&field, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(board.string(), std::optional<QString>(clipboard));
        // Holds for every row, so Ctrl+X on the masked field must not remove the text either.
        QCOMPARE(field.text(), QStringLiteral("secret-token-text"));
        // The menu's Copy is offered only when the text shows.
        std::unique_ptr<QMenu> menu(field.createTokenMenu(nullptr));
        QStringList titles;
        for (QAction* a : menu->actions()) titles << a->text();
        QCOMPARE(titles, QStringList({"Paste", "Select All", "Copy"}));
        // Index 2 is Copy because the comparison above has just fixed the order; change both
        // together.
        QCOMPARE(menu->actions().at(2)->isEnabled(), shown);
    }

    void pasteKeys_data() {
        QTest::addColumn<QString>("clipboard");  // "-": no text on it
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("edits");
        // Outer white space goes, the space inside stays: "  tok en\n" becomes "tok en". The
        // replacement counts as one edit, not as a clearing followed by an insertion.
        QTest::newRow("trimmed, replaces everything") << "  tok en\n" << int(Qt::ControlModifier) << "tok en" << 1;
        QTest::newRow("no text on the clipboard") << "-" << int(Qt::ControlModifier) << "old" << 0;
        QTest::newRow("with Shift: the standard field's key") << "new" << int(Qt::ControlModifier | Qt::ShiftModifier)
                                                             << "old" << 0;
    }
    void pasteKeys() {
        QFETCH(QString, clipboard);
        QFETCH(int, modifiers);
        QFETCH(QString, after);
        QFETCH(int, edits);
        TestEnvironment env;
        FakePasteboard board;
        // The clipboard is not empty here but holds an image alone, so the field must look for
        // text and not just for any content.
        if (clipboard == "-")
            board.setContents({{"image/png", "x"}});
        else
            board.setString(clipboard);
        TokenTextField field(nullptr, &board);
        field.setText("old");
        // Selects the "l" of "old". An ordinary paste would replace just that and give "otok end",
        // so the expected "tok en" proves that everything is replaced.
        field.setSelection(1, 1);
        int edited = 0;
        // Connected after setText(), so the count covers what the key press causes and nothing
        // from the setup.
        connect(&field, &TokenTextField::userEdited, &field, [&] { ++edited; });
        QTest::keyClick(&field, Qt::Key_V, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(field.text(), after);
        QCOMPARE(edited, edits);
        // Select All must reach the whole text in every row, and the field is still masked here
        // because setShown() was not called.
        QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(field.selectedText().size(), field.text().size());
    }

    void fieldLooksLikeATokenField() {
        TestEnvironment env;
        TokenTextField field;
        QCOMPARE(field.echoMode(), QLineEdit::Password);
        // QFontInfo describes the font actually in use, whereas the QFont would merely repeat what
        // was asked for.
        QVERIFY(QFontInfo(field.font()).fixedPitch());
        field.setShown(true);
        QCOMPARE(field.echoMode(), QLineEdit::Normal);
    }

    // First hit wins: the bundle's PNG, its SVG, then the next folder, then the microphone.
    void logoOrder_data() {
        QTest::addColumn<QStringList>("files");  // "<folder>/<name>[:broken]"
        QTest::addColumn<QString>("found");      // "" : the microphone
        QTest::newRow("png before svg") << QStringList{"a/wispertail.png", "a/wispertail.svg"} << "a/wispertail.png";
        QTest::newRow("svg alone") << QStringList{"a/wispertail.svg"} << "a/wispertail.svg";
        // Being there is not enough: a file that cannot be read as an image counts as missing, and
        // the search goes on in the same folder.
        QTest::newRow("a broken png is passed over") << QStringList{"a/wispertail.png:broken", "a/wispertail.svg"}
                                                     << "a/wispertail.svg";
        QTest::newRow("first folder before the second") << QStringList{"a/wispertail.svg", "b/wispertail.png"}
                                                        << "a/wispertail.svg";
        QTest::newRow("only the second folder") << QStringList{"b/wispertail.png"} << "b/wispertail.png";
        // A picture under another name is not picked up, so the folder counts as empty.
        QTest::newRow("nothing: the microphone") << QStringList{"a/other.png"} << "";
    }
    void logoOrder() {
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        QTemporaryDir dir;
        // Both folders exist in every row; what varies is the files in them.
        QVERIFY(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
        for (const QString& file : files) {
            const QString name = file.section(':', 0, 0);
            const bool broken = file.endsWith(":broken");
            // Broken is tested first, so a ":broken" entry gets bytes that are no image whatever
            // its suffix says.
            const QByteArray bytes = broken ? QByteArray("not an image") : name.endsWith(".svg") ? kSvg : png(Qt::red);
            QVERIFY(writeFile(dir.filePath(name), bytes));
        }
        // Must be in place before load(), whose lines it collects.
        LogCapture log;
        const AppLogo::Found logo = AppLogo::load({dir.filePath("a"), dir.filePath("b")});
        // Holds in the last row as well: a caller gets a picture even when no file is found, and
        // an empty source tells the two cases apart.
        QVERIFY(!logo.image.isNull());
        QCOMPARE(logo.source, found.isEmpty() ? QString() : dir.filePath(found));
        QCOMPARE(log.lines().first(), QStringLiteral("🖼️ loadAppLogo() called"));
        // One line for the call and one for the outcome, however many files were tried; passing
        // over a broken PNG adds none.
        QCOMPARE(log.lines().size(), 2);
        QCOMPARE(log.lines().last().startsWith("⚠️ Failed to load custom logo"), found.isEmpty());
        if (found.isEmpty()) QCOMPARE(logo.image, AppLogo::microphone());
        // At a ratio of 2.0 the 144 by 144 group is 288 by 288 real pixels. The positions below
        // are real pixels, so (144, 144) is the centre and (26, 26) lies 13 units in from the
        // corner.
        const QPixmap group = AppLogo::logoGroup(logo.image, 2.0, 0.6);
        QCOMPARE(group.deviceIndependentSize().toSize(), QSize(144, 144));
        // Rounded: the frame's corner stays clear while its middle holds the logo.
        const QImage face = group.toImage();
        QCOMPARE(qAlpha(face.pixel(26, 26)) < 40, true);
        QVERIFY(qAlpha(face.pixel(144, 144)) > 100);
    }

    // The program's own bundle holds a logo.
    void shippedLogoIsFound() {
        LogCapture log;
        // Called without folders, so it searches its own defaults. The source decides, since the
        // image would be there even with the microphone.
        QVERIFY(!AppLogo::load().source.isEmpty());
    }

    // English first (one rule only for a whole name of English), the rest by capitalised name.
    void languageOrder_data() {
        QTest::addColumn<QList<Language>>("catalogue");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("english before arabic")
            << QList<Language>{language("arabic", "ar"), language("spanish", "es"), language("english", "en")}
            << QStringList{"en", "ar", "es"};
        // Both names count as English, so neither goes before the other and the catalogue's order
        // stands.
        QTest::newRow("two English keep their order")
            << QList<Language>{language("arabic", "ar"), language("spanish", "es"), language("english", "en"),
                               language("English", "EN")}
            << QStringList{"en", "EN", "ar", "es"};
        // Names are compared once capitalised: "german" and "GERMAN" become equal, so de stays
        // ahead of DE as in the catalogue.
        QTest::newRow("letter case ignored, equal names stable")
            << QList<Language>{language("german", "de"), language("French", "fr"), language("GERMAN", "DE"),
                               language("french", "FR")}
            << QStringList{"fr", "FR", "de", "DE"};
        QTest::newRow("English (UK) sorts with the rest")
            << QList<Language>{language("English (UK)", "uk"), language("danish", "da"), language("English", "en")}
            << QStringList{"en", "da", "uk"};
        // Order goes by code point, not by a language's own rules: Ú is U+00DA and Z is U+005A, so
        // "Ústí" comes after "Zulu".
        QTest::newRow("accented capitals after Z")
            << QList<Language>{language("Ústí", "u"), language("zulu", "zu"), language("amharic", "am")}
            << QStringList{"am", "zu", "u"};
        QTest::newRow("empty") << QList<Language>{} << QStringList{};
    }
    void languageOrder() {
        QFETCH(QList<Language>, catalogue);
        QFETCH(QStringList, order);
        QCOMPARE(codes(ProfilePreferences::ordered(catalogue)), order);
        // Irreflexive: no language comes before itself (English included).
        for (const Language& l : catalogue) QVERIFY(!ProfilePreferences::comesBefore(l, l));
    }

    void languageOptions() {
        const LanguageAccent indian{"Indian", "India", "en-IN", "🇮🇳"};
        const QList<Language> catalogue{language("arabic", "ar"), language("english", "en", "🇺🇸", {{indian}}),
                                        language("old norse", "on", "X")};
        // The automatic choice leads, then the ordered languages, each followed by its accents
        // indented by four spaces. Every word is capitalised. The space before the flag stays when
        // there is no flag, hence "Arabic " with a blank at its end.
        QCOMPARE(ProfilePreferences::languageOptions(catalogue),
                 QStringList({"Auto (System Language)", "English 🇺🇸", "    Indian 🇮🇳", "Arabic ", "Old Norse X"}));
        using Choice = ProfilePreferences::Choice;
        // The way back from an option's text to a choice. An accent line names no language, so the
        // match must supply "English" from the entry it belongs to.
        QCOMPARE(ProfilePreferences::match("    Indian 🇮🇳", catalogue), std::optional<Choice>(Choice{"English", "Indian"}));
        QCOMPARE(ProfilePreferences::match("Arabic ", catalogue), std::optional<Choice>(Choice{"Arabic", std::nullopt}));
        // The text must equal an option exactly. "english" is the catalogue's name, but the option
        // reads "English 🇺🇸", so there is no match.
        QCOMPARE(ProfilePreferences::match("english", catalogue), std::nullopt);
        QCOMPARE(ProfilePreferences::languageOptions({}), QStringList({"Auto (System Language)"}));
    }

    void regions() {
        const QStringList names = ProfilePreferences::regions("en_US");
        // A lower bound and not an exact count, since the list of regions can change with the
        // locale data.
        QVERIFY(names.size() > 200);
        QVERIFY(names.contains("Germany"));
        // Compared as whole code points. QString's own comparison works on UTF-16 units, which
        // order characters beyond U+FFFF differently.
        QVERIFY(std::is_sorted(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.toUcs4() < b.toUcs4();
        }));
        QCOMPARE(ProfilePreferences::systemRegion("en_GB"), QStringLiteral("United Kingdom"));
        // The C locale names no country, so the United States is the answer given instead.
        QCOMPARE(ProfilePreferences::systemRegion("C"), QStringLiteral("United States"));
    }
};

WT_TEST(TestOnboardingHelpers)
#include "TestOnboardingHelpers.moc"
