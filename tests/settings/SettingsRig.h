#pragma once
// The settings window on fakes: temporary settings, a manual clock, its own
// notification centre and modal queue, and counters for what it asks of the rest
// of the program.
#include "account/UpdateManager.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "app/NotificationCenter.h"
#include "app/WindowStateManager.h"
#include "notify/ModalStateManager.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "support/StandInPane.h"
#include "support/FakeUpdater.h"
#include "support/TestEnvironment.h"

#include <QHash>
#include <QStringList>
#include <memory>

struct SettingsRig {
    SettingsRig() {
        updater.feed = QStringLiteral("https://updates.example.org/appcast.xml");
        updates = std::make_unique<UpdateManager>(&updater);
        QObject::connect(&notifications, &NotificationCenter::posted,
                         [this](const QString& name, const QVariant&) { posted << name; });
    }
    ~SettingsRig() { WindowStateManager::shared().unregisterSettingsWindow(); }

    SettingsView::Dependencies viewDependencies() {
        SettingsView::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.notifications = &notifications;
        d.modals = &modals;
        d.updates = updates.get();
        d.currentToken = [this] { return token; };
        d.systemLanguage = [this] { return systemLanguage; };
        d.localize = [this](const QString& key) { return translations.value(key, key); };
        d.showDebugOptions = [this] { return debugOptions; };
        d.stopPlayback = [this] { ++playbackStops; };
        d.showHelpAndSupport = [this] { ++helpOpened; };
        d.appVersion = [] { return QStringLiteral("2.4.1"); };
        // The shell on its own: every known section shows its one-line stand-in, so no
        // pane's services are touched here, unless a test asks for the real panes.
        if (!realPanes)
            d.buildPane = [](const QString& name, const SettingsPaneContext&) -> QWidget* {
                return SettingsPaneSelector::entryFor(name) ? testing_support::standInPane(name) : nullptr;
            };
        // Only the main group unless a test lists built panes (or clears this for the real table).
        d.panes = [this] { return panes; };
        return d;
    }
    SettingsWindowController::Dependencies windowDependencies() {
        SettingsWindowController::Dependencies d;
        d.view = viewDependencies();
        d.recorder = [this] { return recorder; };
        d.quit = [this] { ++quits; };
        return d;
    }
    int count(const QString& name) const { return static_cast<int>(posted.count(name)); }

    TestEnvironment env;
    NotificationCenter notifications;
    ModalStateManager modals;
    FakeUpdater updater;
    std::unique_ptr<UpdateManager> updates;
    AudioRecorder* recorder = nullptr;

    std::optional<Secret> token;
    QString systemLanguage = QStringLiteral("german");
    // The English table, so pictures show the texts a user reads; a test clears it to see keys.
    QHash<QString, QString> translations = StringsFile::load(QStringLiteral(":/") + ResourceBundle::kBundleName +
                                                             QStringLiteral("/en.lproj/Localizable.strings"));
    bool debugOptions = false;
    QStringList panes;
    bool realPanes = false;

    int playbackStops = 0;
    int helpOpened = 0;
    int quits = 0;
    QStringList posted;
};
