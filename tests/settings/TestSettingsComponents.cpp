/*
 * Checks the building blocks of the settings window: row and section geometry, the drawn card, the
 * string tables, translated titles and the symbols. The geometry and drawing tests share a small
 * card of three rows, which is shown and laid out before they measure it. The others read the
 * bundled resources directly or through a settings view. Sizes are compared with the components'
 * own constants, so a changed constant moves the expectation with it.
 */
#include "app/LocalizationService.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "app/SymbolIcons.h"
#include "model/ToggleSwitch.h"
#include "model/WindowParts.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsRow.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsRig.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {
// A card as the panes build them, in a pane-wide column.
struct Card {
    QWidget pane;
    // This pointer and the row list own nothing. The widgets belong to the pane's widget tree
    // through the layouts and go when the pane does.
    SettingsSection* section = nullptr;
    QList<SettingsRow*> rows;

    Card() {
        auto* content = new QWidget();
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(10);
        auto* device = new QComboBox();
        device->addItems({QStringLiteral("Default"), QStringLiteral("USB Microphone")});
        rows << new SettingsRow(QStringLiteral("Input device"), device);
        // This label is long on purpose, to be wider than the label column. The row test picks it
        // by index 1 and takes the first row as the short one, so the order of these rows matters.
        rows << new SettingsRow(QStringLiteral("Amplify quiet microphones automatically"), new ToggleSwitch());
        rows << new SettingsRow(QStringLiteral("Level"), new QLabel(QStringLiteral("-42 dB")));
        for (SettingsRow* row : rows) lines->addWidget(row);
        section = new SettingsSection(QStringLiteral("Microphone"), content);
        auto* column = new QVBoxLayout(&pane);
        column->setContentsMargins(30, 30, 30, 30);
        column->addWidget(section);
        column->addStretch(1);
        pane.resize(600, 260);
        pane.show();
        // Lets the pending show and layout events run, so that positions and sizes are final when
        // a test reads them.
        QCoreApplication::processEvents();
    }
};

QStringList sectionNames() {
    QStringList names;
    for (const auto& entry : SettingsPaneSelector::entries()) names << entry.name;
    return names;
}
}  // namespace

class TestSettingsComponents : public QObject {
    Q_OBJECT
private slots:
    // Every row's content starts after the 140-wide label column; a long label wraps inside it.
    void rowsLineUpInACard() {
        Card card;
        // The first row sets the reference. Positions are mapped to the pane, because x within a
        // row says nothing about how different rows line up.
        const int contentX = card.rows.first()->content()->mapTo(&card.pane, QPoint(0, 0)).x();
        for (SettingsRow* row : card.rows) {
            QCOMPARE(row->labelColumn()->width(), SettingsRow::kLabelWidth);
            QCOMPARE(row->content()->mapTo(&card.pane, QPoint(0, 0)).x(), contentX);
            // QRect's right edge is the last pixel inside, one less than x plus width. A column
            // 140 wide at 0 has its right edge at 139, so content at 140 plus the spacing gives
            // exactly the spacing after the extra 1.
            QCOMPARE(row->content()->x() - row->labelColumn()->geometry().right() - 1, SettingsRow::kSpacing);
        }
        SettingsRow* longRow = card.rows.at(1);
        const QFontMetrics metrics(longRow->labelColumn()->font());
        // Makes sure the label really is too wide in the font in use; otherwise the wrapping
        // checks below would prove nothing.
        QVERIFY(metrics.horizontalAdvance(longRow->label()) > SettingsRow::kLabelWidth);
        // A long label wraps inside the column and shows whole, every line in the column.
        const QStringList lines = longRow->shownLabel().split(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 2, qPrintable(longRow->shownLabel()));
        // Joining the lines with spaces gives back the full label, so breaks fall only at spaces
        // and no word is cut or dropped.
        QCOMPARE(lines.join(QLatin1Char(' ')), longRow->label());
        for (const QString& line : lines) QVERIFY(metrics.horizontalAdvance(line) <= SettingsRow::kLabelWidth);
        QVERIFY(longRow->labelColumn()->height() >= int(lines.size()) * metrics.lineSpacing());
        // A short label shows whole.
        QCOMPARE(card.rows.first()->shownLabel(), QStringLiteral("Input device"));
        // The content is centred on the row's line.
        SettingsRow* first = card.rows.first();
        // One pixel of difference is allowed, since integer centres round differently for even and
        // odd heights.
        QVERIFY(qAbs(first->content()->geometry().center().y() - first->labelColumn()->geometry().center().y()) <= 1);
    }

    // The title over the card, 12 apart; the content inset 16 and 12; no margin around the section.
    void sectionGeometry() {
        Card card;
        SettingsSection* section = card.section;
        QCOMPARE(section->title(), QStringLiteral("Microphone"));
        auto* title = section->findChild<QLabel*>(QStringLiteral("sectionTitle"));
        QVERIFY(title);
        QCOMPARE(title->x(), 0);
        QCOMPARE(title->y(), 0);
        // The bottom edge is inclusive as well: a title 20 high at y 0 has its bottom at 19, and a
        // card at y 32 gives 32 - 19 - 1 = 12.
        QCOMPARE(section->card()->y() - title->geometry().bottom() - 1, SettingsSection::kSpacing);
        QCOMPARE(section->card()->x(), 0);
        QCOMPARE(section->card()->width(), section->width());
        // The card ends on the section's last pixel row, so no space is left under it.
        QCOMPARE(section->card()->geometry().bottom(), section->height() - 1);
        const QRect content = section->content()->geometry();
        QCOMPARE(content.left(), SettingsSection::kHorizontalPadding);
        QCOMPARE(content.top(), SettingsSection::kVerticalPadding);
        QCOMPARE(section->card()->width() - content.right() - 1, SettingsSection::kHorizontalPadding);
        QCOMPARE(section->card()->height() - content.bottom() - 1, SettingsSection::kVerticalPadding);
        // These 30s are the margins the Card helper gives its column; any margin of the section's
        // own would show as a larger offset.
        QCOMPARE(section->mapTo(&card.pane, QPoint(0, 0)), QPoint(30, 30));
    }

    void cardLooksFinished() {
        Card card;
        const QImage shot = screen_shot::save(&card.pane, QStringLiteral("settings"), QStringLiteral("SettingsCard"));
        // The picture is in device pixels: a pane of 600 by 260 at a ratio of 2 gives 1200 by 520.
        QCOMPARE(shot.size(), card.pane.size() * card.pane.devicePixelRatio());
        const QStringList problems = screen_shot::problems(&card.pane, {"Microphone", "-42 dB"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QVERIFY2(screen_shot::styleProblems(&card.pane).isEmpty(), qPrintable(screen_shot::styleProblems(&card.pane).join("; ")));
        // The card is drawn in the control colour with rounded corners: its corner pixel is the column's.
        const QImage picture = card.section->card()->grab().toImage();
        // Taken halfway across and two pixels down, away from the rounded corners and past the
        // very edge.
        const QColor inside = picture.pixelColor(picture.width() / 2, 2);
        QCOMPARE(inside, card.pane.palette().color(QPalette::Base));
        QVERIFY(picture.pixelColor(0, 0) != inside);
    }

    // Every string table has the section names and "version_label", so no key shows.
    void everyStringTableHasTheSettingsTexts() {
        const QString bundle = QStringLiteral(":/") + ResourceBundle::kBundleName;
        const QStringList tables = QDir(bundle).entryList({QStringLiteral("*.lproj")}, QDir::Dirs);
        // An empty listing, as from a wrong resource path, would let the loop pass without
        // checking a single table.
        QVERIFY(tables.size() >= 6);
        for (const QString& table : tables) {
            const QHash<QString, QString> strings = StringsFile::load(bundle + '/' + table + "/Localizable.strings");
            for (const QString& key : sectionNames() + QStringList{"version_label"}) {
                QVERIFY2(strings.contains(key), qPrintable(table + ": " + key));
                // Checked apart from presence, because a key with an empty text would pass the
                // check above and leave a blank title.
                QVERIFY2(!strings.value(key).isEmpty(), qPrintable(table + ": " + key));
            }
        }
        QCOMPARE(StringsFile::load(bundle + "/en.lproj/Localizable.strings").value("version_label"),
                 QStringLiteral("Version"));
    }

    // The real localisation service translates the titles through the bundle.
    void titlesComeFromTheInterfaceLanguage() {
        SettingsRig rig;
        // The language is stored before the service is built on the same defaults.
        rig.env.defaults->set(LocalizationService::kDefaultsKey, QStringLiteral("de"));
        LocalizationService localization(*rig.env.defaults, QStringLiteral(":/") + ResourceBundle::kBundleName,
                                         QString());
        SettingsView::Dependencies d = rig.viewDependencies();
        // Captures the service by reference, so the service has to outlive the view. It does,
        // being declared earlier.
        d.localize = [&localization](const QString& key) { return localization.localizedString(key); };
        SettingsView view(QStringLiteral("Keyboard Shortcuts"), d);
        QCOMPARE(view.title(), QStringLiteral("Tastaturkürzel"));
        view.setSelectedSidebarItem(QStringLiteral("Nonexistent Tab"));
        // A name without a translation comes through unchanged, so the title shows the name
        // itself.
        QCOMPARE(view.title(), QStringLiteral("Nonexistent Tab"));
    }

    // Every symbol the window uses ships in the bundle and draws in the colour asked for.
    void symbolsShipInTheBundle() {
        SettingsRig rig;
        // Both options are switched on before the view is built, so that symbols of items
        // depending on them are checked too.
        rig.env.defaults->set(QStringLiteral("EnableDictionary"), true);
        rig.debugOptions = true;
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        // These two are listed by hand; the rest are taken from the items of the sidebar's first
        // section.
        QStringList symbols{"mic.circle.fill", "arrow.down.circle.fill"};
        const QList<SettingsView::SidebarSection> sections = view.sidebarSections();
        for (const auto& item : sections.first().items) symbols << item.symbol;
        const QColor accent(0xE7, 0xA1, 0x2E);
        for (const QString& symbol : symbols) {
            QVERIFY2(SymbolIcons::exists(symbol), qPrintable(symbol));
            const QImage picture = SymbolIcons::image(symbol, 16, accent, 2.0);
            // 16 logical pixels at a ratio of 2.0 make 32 real ones each way.
            QCOMPARE(picture.size(), QSize(32, 32));
            QCOMPARE(picture.devicePixelRatio(), 2.0);
            // Some pixel is drawn fully in the accent colour.
            bool accentSeen = false;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    // The alpha needs its own test because QColor::rgb() reports an opaque value
                    // whatever the alpha is. A half-transparent edge pixel would otherwise pass as
                    // fully drawn.
                    if (c.alpha() == 255 && c.rgb() == accent.rgb()) accentSeen = true;
                }
            QVERIFY2(accentSeen, qPrintable(symbol));
        }
        QVERIFY(!SymbolIcons::exists(QStringLiteral("no.such.symbol")));
        // An unknown name still yields a picture, the same one as the generic symbol.
        QCOMPARE(SymbolIcons::image(QStringLiteral("no.such.symbol"), 16, accent),
                 SymbolIcons::image(SymbolIcons::kGenericSymbol, 16, accent));
        SymbolIcons::forgetStandIn(QStringLiteral("no.such.symbol"));
        // A name that climbs out of the symbol folder with ".." does not count as a symbol.
        QVERIFY(!SymbolIcons::exists(QStringLiteral("../Icons/wispertail")));
    }
};

WT_TEST(TestSettingsComponents)
#include "TestSettingsComponents.moc"
