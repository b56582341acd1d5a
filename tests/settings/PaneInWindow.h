#pragma once
// One pane in the settings content at the window's size, for its picture: the real
// sidebar and title, the pane built by the test.
#include "app/NotificationCenter.h"
#include "notify/ModalStateManager.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsView.h"
#include "support/StandInPane.h"
#include "support/TestEnvironment.h"

#include <QTest>
#include <functional>
#include <memory>

struct PaneInWindow {
    PaneInWindow(TestEnvironment& env, const QString& section, std::function<QWidget*()> build,
                 std::function<QString(const QString&)> localize = {}) {
        SettingsView::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.notifications = &notifications;
        d.modals = &modals;
        d.currentToken = [] { return std::optional<Secret>(); };
        d.systemLanguage = [] { return QStringLiteral("english"); };
        // The version label has its own text. Other keys go to the given function, or come back
        // unchanged if there is none.
        d.localize = [localize = std::move(localize)](const QString& key) {
            if (key == QLatin1String("version_label")) return QStringLiteral("Version");
            return localize ? localize(key) : key;
        };
        d.showDebugOptions = [] { return false; };
        d.appVersion = [] { return QStringLiteral("2.4.1"); };
        d.buildPane = [section, build = std::move(build)](const QString& name, const SettingsPaneContext&) -> QWidget* {
            // The test's builder runs only for the section asked for.
            return name == section ? build() : testing_support::standInPane(name);
        };
        d.panes = [] { return SettingsPaneSelector::paneNames(); };
        view = std::make_unique<SettingsView>(section, d);
        view->resize(800, 600);
        view->show();
        view->contentDidAppear();
        // Kept for the test to check, as the constructor reports no failure itself.
        exposed = QTest::qWaitForWindowExposed(view.get());
        env.clock.advance(SettingsSidebar::kTransitionMs);
    }
    // The window as tall as the whole pane (at least 600).
    void showWhole() {
        QWidget* pane = view->currentPane();
        // Adds 140 px for what surrounds the pane: a hint of 700 gives a window 840 high, while
        // 300 gives 440 and is raised to 600.
        const int needed = pane->sizeHint().height() + 140;
        view->resize(800, std::max(600, needed));
        QCoreApplication::processEvents();
    }

    // Declared before the view, which holds pointers to both, so they outlive it.
    NotificationCenter notifications;
    ModalStateManager modals;
    std::unique_ptr<SettingsView> view;
    bool exposed = false;
};
