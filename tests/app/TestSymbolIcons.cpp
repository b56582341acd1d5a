// Symbols: the bundle's own drawings, the icon theme through one table, a generic symbol for the rest.
#include "app/SymbolIcons.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

namespace {
using Source = SymbolIcons::Source;

// Whether every drawn pixel is the colour asked for, and at least one is fully drawn.
bool drawnIn(const QImage& picture, const QColor& color) {
    bool full = false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.alpha() == 255) {
                if (c.rgb() != color.rgb()) return false;
                full = true;
            }
        }
    return full;
}

// The names the program's views, panes and dialogs draw, and the catalogue's category icons.
const QStringList kBundled{
    "arrow.down.circle.fill", "arrow.triangle.2.circlepath", "clock.arrow.circlepath", "gearshape", "gearshape.fill",
    "globe", "hammer", "mic", "mic.circle.fill", "person.circle", "quote.opening", "slider.horizontal.3",
    "text.book.closed", "text.viewfinder", "viewfinder", "wand.and.stars", "waveform.circle.fill", "timer",
    "envelope.circle", "phone.circle", "location.circle", "link.circle", "gift.circle", "person.2.circle", "bolt",
    // drawn for the Debug pane
    "antenna.radiowaves.left.and.right", "checkmark.circle.fill", "chevron.down", "chevron.right",
    "doc.text.magnifyingglass", "hammer.fill", "info.circle.fill", "play.circle.fill", "trash", "xmark.circle.fill",
    "bubble.left.fill", "text.bubble.fill",
    // the Styles row of the sidebar (the theme's appearance icon reads as a filled square)
    "paintbrush",
    // the theme's icons for these meant something else (a bulb, an accessibility figure, a
    // microphone, a flask) or were filled where the sidebar is outline
    "info.circle", "link", "hand.raised", "waveform", "brain", "bell", "lock.shield", "keyboard", "ellipsis.circle",
    "arrow.down.circle", "square.grid.2x2", "speaker.wave.2",
    // named by views and drawn as the generic stand-in before
    "camera.viewfinder", "cursorarrow.click.2", "macwindow.on.rectangle", "text.cursor", "text.bubble",
    "questionmark.circle.fill", "lock.shield.fill", "bolt.slash.fill", "bell.fill"};
// The settings sidebar's rows: one outline style.
const QStringList kSidebar{"person.circle", "gearshape", "mic", "text.book.closed", "clock.arrow.circlepath",
                           "slider.horizontal.3", "hammer", "paintbrush", "speaker.wave.2", "globe",
                           "text.viewfinder", "arrow.down.circle", "bolt", "hand.raised", "bell", "wand.and.stars",
                           "lock.shield", "keyboard", "ellipsis.circle", "link", "info.circle", "square.grid.2x2"};
const QStringList kThemed{
    "app", "arrow.2.circlepath", "arrow.clockwise",
    "arrow.right", "arrow.triangle.merge", "arrow.up.circle.fill", "arrow.up.right.square", "calendar",
    "checkmark", "checkmark.circle", "checkmark.shield", "checkmark.square.fill",
    "chevron.left", "chevron.up.chevron.down", "clock", "cloud", "command", "cpu",
    "display", "doc.badge.plus", "doc.on.doc", "doc.text", "doc.text.fill",
    "envelope", "exclamationmark.arrow.circlepath", "exclamationmark.circle.fill",
    "exclamationmark.octagon.fill", "exclamationmark.triangle", "exclamationmark.triangle.fill", "eye", "eye.slash",
    "figure.roll", "gear", "gearshape.2", "globe.badge.chevron.backward",
    "hand.raised.slash", "key", "key.fill", "keyboard.fill",
    "keyboard.slash", "lock.circle", "note", "folder", "magnifyingglass", "mic.fill", "mic.slash.circle.fill",
    "note.text", "pause.circle", "pause.circle.fill", "pencil", "pencil.circle.fill",
    "person.circle.fill", "person.crop.circle.badge.exclamationmark", "phone", "play.fill", "plus",
    "plus.circle", "plus.circle.fill", "server.rack", "square.and.arrow.down",
    "star.fill", "stop.fill", "textformat.abc.dottedunderline", "trash.circle.fill",
    "waveform.and.mic", "waveform.circle", "wifi.slash", "xmark", "xmark.circle"};
}  // namespace

class TestSymbolIcons : public QObject {
    Q_OBJECT
private slots:
    // Each name draws from where it should, in the colour asked for, and is not the generic symbol.
    void everyUsedNameHasItsSymbol_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Source>("source");
        for (const QString& name : kBundled) QTest::newRow(qPrintable(name)) << name << Source::bundled;
        for (const QString& name : kThemed) QTest::newRow(qPrintable(name)) << name << Source::theme;
    }
    void everyUsedNameHasItsSymbol() {
        QFETCH(QString, name);
        QFETCH(Source, source);
        QCOMPARE(SymbolIcons::source(name), source);
        QVERIFY(SymbolIcons::exists(name));
        const QColor accent(0xE7, 0xA1, 0x2E);
        const QImage picture = SymbolIcons::image(name, 16, accent, 2.0);
        QCOMPARE(picture.size(), QSize(32, 32));
        QCOMPARE(picture.devicePixelRatio(), 2.0);
        if (source == Source::theme) {
            QVERIFY2(drawnIn(picture, accent), qPrintable(name));
            QVERIFY(SymbolIcons::themeFile(SymbolIcons::themeTable().value(name)).contains("/Adwaita/"));
        }
        QVERIFY(picture != SymbolIcons::image(SymbolIcons::kGenericSymbol, 16, accent, 2.0));
    }

    // The sidebar's symbols are the program's own outline drawings: strokes, not filled shapes.
    void theSidebarIsOneOutlineStyle_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("outline");
        for (const QString& name : kSidebar) QTest::newRow(qPrintable(name)) << name << true;
        // What the check refuses: the filled forms.
        for (const char* name : {"mic.circle.fill", "gearshape.fill", "info.circle.fill", "lock.shield.fill"})
            QTest::newRow(name) << QString(name) << false;
    }
    void theSidebarIsOneOutlineStyle() {
        QFETCH(QString, name);
        QFETCH(bool, outline);
        QCOMPARE(SymbolIcons::source(name), Source::bundled);
        // Drawn with strokes: nothing is filled with the ink but dots (an "i", an ellipsis).
        QFile file(SymbolIcons::path(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader svg(&file);
        bool filled = false;
        while (!svg.atEnd()) {
            if (svg.readNext() != QXmlStreamReader::StartElement) continue;
            const QXmlStreamAttributes a = svg.attributes();
            if (a.value("fill") == QLatin1String("none") || a.value("fill").isEmpty()) continue;
            const bool dot = svg.name() == QLatin1String("circle") && a.value("r").toDouble() <= 1.5;
            filled = filled || !dot;
        }
        QCOMPARE(!filled, outline);
    }

    // Unknown names draw the generic symbol: an outline, never a filled dot.
    void unknownNamesDrawTheGenericSymbol_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("no such symbol") << "no.such.symbol";
        QTest::newRow("empty") << "";
        QTest::newRow("a path out of the folder") << "../Icons/wispertail";
        QTest::newRow("a theme file name, not a symbol name") << "system-search-symbolic";
    }
    void unknownNamesDrawTheGenericSymbol() {
        QFETCH(QString, name);
        QCOMPARE(SymbolIcons::source(name), Source::generic);
        QVERIFY(!SymbolIcons::exists(name));
        const QColor grey(90, 90, 90);
        const QImage picture = SymbolIcons::image(name, 24, grey);
        QCOMPARE(picture, SymbolIcons::image(SymbolIcons::kGenericSymbol, 24, grey));
        QCOMPARE(picture.pixelColor(12, 12).alpha(), 0);  // hollow in the middle
        QVERIFY(drawnIn(picture, grey));
        QVERIFY(SymbolIcons::image(name, 0, grey).isNull());
        QVERIFY(SymbolIcons::standInNames().contains(name));
        SymbolIcons::forgetStandIn(name);  // this stand-in is the test's own doing
    }

    // The theme is looked up in the data folders, and in the package's place whatever the session says.
    void themeFoldersDoNotDependOnTheDesktop_data() {
        QTest::addColumn<QByteArray>("dataDirs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none set") << QByteArray() << QStringList{"/usr/local/share/icons", "/usr/share/icons"};
        QTest::newRow("a session without the system folder")
            << QByteArray("/opt/desk/share") << QStringList{"/opt/desk/share/icons", "/usr/share/icons"};
        QTest::newRow("order kept") << QByteArray("/usr/share:/opt/x") << QStringList{"/usr/share/icons", "/opt/x/icons"};
    }
    void themeFoldersDoNotDependOnTheDesktop() {
        QFETCH(QByteArray, dataDirs);
        QFETCH(QStringList, expected);
        const QByteArray saved = qgetenv("XDG_DATA_DIRS");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
        if (dataDirs.isEmpty()) qunsetenv("XDG_DATA_DIRS");
        else qputenv("XDG_DATA_DIRS", dataDirs);
        const QStringList paths = SymbolIcons::themeSearchPaths();
        if (wasSet) qputenv("XDG_DATA_DIRS", saved);
        else qunsetenv("XDG_DATA_DIRS");
        QCOMPARE(paths.mid(1), expected);
        QVERIFY(paths.first().endsWith("/.local/share/icons"));
    }
};

WT_TEST(TestSymbolIcons)
#include "TestSymbolIcons.moc"
