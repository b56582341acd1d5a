#include "LastingPaneServices.h"
#include "PaneFit.h"
#include "SidebarSelection.h"
#include "app/AppConfiguration.h"
#include "app/NotificationCenter.h"
#include "model/DesignTokens.h"
#include "notify/ModalStateManager.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsView.h"
#include "support/EnglishTexts.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/ScreenShot.h"
#include "support/SharedControls.h"
#include "support/TestRegistry.h"
#include "transcription/NetworkFailure.h"
#include "transcription/ServiceEndpoints.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>

namespace {
// The settings content on the program's own panes, at a window size.
struct WindowRig {
    explicit WindowRig(const QString& first, QSize size, std::function<QString(const QString&)> localize = {}) {
        SettingsView::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.notifications = &notifications;
        d.modals = &modals;
        d.currentToken = [] { return std::optional<Secret>(); };
        d.systemLanguage = [] { return QStringLiteral("english"); };
        d.localize = [localize = std::move(localize)](const QString& key) {
            if (localize) return localize(key);
            return key == QLatin1String("version_label") ? QStringLiteral("Version") : key;
        };
        d.showDebugOptions = [] { return true; };
        // As a user has it who can reach every pane: the Dictionary row follows its switch.
        env.defaults->set(QStringLiteral("EnableDictionary"), true);
        // What the panes fetch goes to a closed port on this machine.
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:9"));
        d.appVersion = [] { return QStringLiteral("2.4.1"); };
        view = std::make_unique<SettingsView>(first, d);
        view->resize(size);
        view->show();
        view->contentDidAppear();
        exposed = QTest::qWaitForWindowExposed(view.get());
    }
    void select(const QString& name) {
        view->setSelectedSidebarItem(name);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    TestEnvironment env;
    NotificationCenter notifications;
    ModalStateManager modals;
    std::unique_ptr<SettingsView> view;
    bool exposed = false;
};

QStringList allPanes() {
    QStringList names = SettingsPaneSelector::paneNames();
    // Their tests put them in the window on their own rigs: they need the sound engine, the sound player
    // and the timing store.
    for (const char* own : {"Debug", "Microphone", "System"}) names.removeAll(QLatin1String(own));
    return names;
}

// What the panes show as it is in every language: names of products, providers and voices, the
// catalogues' own entries.
QStringList paneData() {
    QStringList data{QStringLiteral("OpenAI"), QStringLiteral("Google"), QStringLiteral("ChatGPT"),
                     QStringLiteral("Perplexity AI"), QStringLiteral("GitHub")};
    for (const auto& language : GeneralSettingsView::interfaceLanguages()) data << language.second;
    // About's failed update check names the transport's reason on hover, as the transport words it.
    data << NetworkFailure::describe(NetworkFailure::Transport::cannotConnectToHost);
    return data + testing_support::catalogueData();
}

}  // namespace

class TestPanesInWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { makeLastingPaneServices(); }

    // Every pane inside the window, at its smallest and its largest size: nothing runs past its
    // sides, and it opens at its top even when the pane before was scrolled down.
    void everyPaneFitsTheWindow_data() {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QSize>("size");
        for (const QString& name : allPanes())
            for (const QSize size : {QSize(800, 600), QSize(1200, 800)})
                QTest::addRow("%s@%d", qPrintable(name), size.width()) << name << size;
    }
    void everyPaneFitsTheWindow() {
        QFETCH(QString, pane);
        QFETCH(QSize, size);
        // The pane before, long and read to its end.
        WindowRig rig(pane == "General" ? QStringLiteral("Keyboard Shortcuts") : QStringLiteral("General"), size);
        QVERIFY(rig.exposed);
        QScrollBar* page = rig.view->detailArea()->verticalScrollBar();
        page->setValue(page->maximum());
        QVERIFY(page->value() > 0);
        rig.select(pane);
        rig.env.clock.advance(SettingsSidebar::kTransitionMs);
        QVERIFY(rig.view->currentPane());
        QCOMPARE(page->value(), 0);
        QStringList problems = paneFitProblems(*rig.view);
        problems << selectedRowProblems(rig.view.get(), *rig.view);
        screen_shot::inBothPalettes(rig.view.get(), [&](const QImage& picture, const QString& paletteName) {
            problems << screen_shot::iconButtonProblems(rig.view.get(), picture, paletteName);
        });
        if (size == QSize(800, 600)) {
            QString file = pane;
            file.remove(QLatin1Char(' '));
            screen_shot::save(rig.view.get(), QStringLiteral("settings/window"), file);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
    }

    // Every pane's content starts where the title does: nothing jumps sideways from one pane
    // to the next. The leftmost thing a user sees of the pane (a text, a control, a card's edge).
    void everyPaneStartsAtTheTitlesEdge_data() {
        QTest::addColumn<QString>("pane");
        for (const QString& name : allPanes()) QTest::newRow(qPrintable(name)) << name;
    }
    void everyPaneStartsAtTheTitlesEdge() {
        QFETCH(QString, pane);
        WindowRig rig(pane, QSize(800, 600));
        rig.env.clock.advance(SettingsSidebar::kTransitionMs);
        QVERIFY(rig.view->currentPane());
        auto* title = rig.view->findChild<QLabel*>(QStringLiteral("settingsTitle"));
        QVERIFY(title);
        // As the user sees it: the first column of the page that is not its background.
        const QImage shot = rig.view->grab().toImage();
        const QRect titleAt(title->mapTo(rig.view.get(), QPoint(0, 0)), title->size());
        const QColor page = shot.pixelColor(SettingsView::kSidebarWidth + 4, titleAt.center().y());
        const auto firstInk = [&](int top, int bottom) {
            for (int x = SettingsView::kSidebarWidth + 2; x < shot.width() - 20; ++x)
                for (int y = top; y < bottom; ++y) {
                    const QColor c = shot.pixelColor(x, y);
                    if (std::abs(c.red() - page.red()) + std::abs(c.green() - page.green()) +
                            std::abs(c.blue() - page.blue()) > 24)
                        return x;
                }
            return -1;
        };
        const int titleLeft = firstInk(titleAt.top(), titleAt.bottom());
        const int contentLeft = firstInk(titleAt.bottom() + 4, shot.height());
        // A glyph's side bearing is a pixel or two; a margin of its own is more.
        QVERIFY2(titleLeft - SettingsView::kSidebarWidth >= Spacing::paneInset &&
                     titleLeft - SettingsView::kSidebarWidth <= Spacing::paneInset + 2,
                 qPrintable(QStringLiteral("title at x %1").arg(titleLeft)));
        QVERIFY2(std::abs(contentLeft - titleLeft) <= 2,
                 qPrintable(QStringLiteral("content at x %1, title at %2").arg(contentLeft).arg(titleLeft)));
    }

    // Every pane shows the shared switch, drop-down and push button: no check box, drop-down or
    // button face of the platform's look is left in any of them, and every switch has the one colour.
    void everyPaneUsesTheSharedControls_data() {
        QTest::addColumn<QString>("pane");
        for (const QString& name : allPanes()) QTest::newRow(qPrintable(name)) << name;
    }
    void everyPaneUsesTheSharedControls() {
        QFETCH(QString, pane);
        WindowRig rig(pane, QSize(800, 600));
        rig.env.clock.advance(SettingsSidebar::kTransitionMs);
        QWidget* shown = rig.view->currentPane();
        QVERIFY(shown);
        QVERIFY(!shown->findChildren<QAbstractButton*>().isEmpty());  // a pane was really built
        const QStringList found = platformLookControls(shown) + offColourSwitches(shown);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral(", "))));
    }

    // Every pane in the German interface, the window's title and sidebar with it, shows no English
    // text: each text a user reads is looked up in the tables.
    void everyPaneShowsOnlyGerman_data() {
        QTest::addColumn<QString>("pane");
        for (const QString& name : allPanes()) QTest::newRow(qPrintable(name)) << name;
    }
    void everyPaneShowsOnlyGerman() {
        QFETCH(QString, pane);
        testing_support::German german;
        WindowRig rig(pane, QSize(800, 600), &testing_support::German::localize);
        rig.env.clock.advance(SettingsSidebar::kTransitionMs);
        QVERIFY(rig.view->currentPane());
        QStringList shown = testing_support::shownTexts(rig.view.get());
        shown << rig.view->title();
        for (const SettingsSidebar::Row& row : rig.view->sidebar()->rows()) shown << row.text;
        const QStringList english = testing_support::englishTexts(shown, paneData());
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
    }
};

WT_TEST(TestPanesInWindow)
#include "TestPanesInWindow.moc"
