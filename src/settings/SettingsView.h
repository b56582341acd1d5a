#pragma once
#include "platform/Secret.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class Clock;
class Defaults;
class ModalStateManager;
class NotificationCenter;
class QLabel;
class QScrollArea;
class SettingsModalSheet;
struct SettingsPaneContext;
class QHBoxLayout;
class SettingsSidebar;
class SettingsViewState;
class UpdateManager;

// The content of the settings window: the sidebar of sections and, beside it, the
// pane of the selected section under its title. A pane is built anew each time
// its section is selected and the previous one is deleted, so what a pane starts
// ends when the user leaves it. Shares the dictation language, voice threshold,
// API token and search provider with the panes, reloads them each time it is
// shown, hosts the modal sheet and stops history playback when the user leaves
// History or the window closes. Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 200;
    static constexpr int kMinimumDetailWidth = 580;
    static inline const QString kAccentHex = QStringLiteral("E7A12E");
    static constexpr float kVoiceThresholdFallback = 0.0001f;

    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        NotificationCenter* notifications = nullptr;
        ModalStateManager* modals = nullptr;
        UpdateManager* updates = nullptr;  // none: no update button
        // The token in use; none when signed out.
        std::function<std::optional<Secret>()> currentToken;
        // The catalogue key of the system's language ("english").
        std::function<QString()> systemLanguage;
        // A key in the interface language's table (the key itself without an entry).
        std::function<QString(const QString&)> localize;
        std::function<bool()> showDebugOptions;
        std::function<void()> stopPlayback;
        std::function<void()> showHelpAndSupport;
        std::function<QString()> appVersion;
        // Builds the pane of a section; none: SettingsPaneSelector::buildPane.
        std::function<QWidget*(const QString& name, const SettingsPaneContext& context)> buildPane;
        // The panes the sidebar offers, in the selector's order; none: SettingsPaneSelector::paneNames.
        std::function<QStringList()> panes;
    };
    static Dependencies sharedDependencies();

    struct SidebarItem {
        QString name;
        QString symbol;
        friend bool operator==(const SidebarItem&, const SidebarItem&) = default;
    };
    struct SidebarSection {
        std::optional<QString> title;
        QList<SidebarItem> items;
    };

    SettingsView(const QString& initialTab, Dependencies dependencies, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Built afresh on each call from the settings of the moment: the seven rows of
    // the main group, then, untitled, the other built panes so that each can be reached.
    QList<SidebarSection> sidebarSections() const;
    // The names the main group may hold, shown or not; the second group never lists them.
    static const QStringList& mainGroupNames();
    // The symbol of a second-group row.
    static QString paneSymbol(const QString& name);
    // The row background of a section: selected first (the selection fill), then hovered, else clear.
    QColor backgroundColor(const QString& name) const;
    static QColor accentColor();

    const QString& selectedSidebarItem() const { return selectedSidebarItem_; }
    const QString& previousSidebarItem() const { return previousSidebarItem_; }
    const std::optional<QString>& hoveredSidebarItem() const { return hoveredSidebarItem_; }
    // Every change of selection goes through here (clicks, showWithTab, notifications).
    void setSelectedSidebarItem(const QString& name);
    void setHoveredSidebarItem(const std::optional<QString>& name);

    void loadSettings();
    void loadLanguageSettings();

    // The window shows or hides the content.
    void contentDidAppear();
    void contentDidDisappear();
    bool isContentShown() const { return contentShown_; }

    SettingsViewState& state() const { return *state_; }
    QString title() const;
    QLabel* titleLabel() const { return title_; }
    // The pane under the title; none when no pane answers the selected name.
    QWidget* currentPane() const { return pane_.data(); }
    SettingsSidebar* sidebar() const { return sidebar_; }
    QScrollArea* detailArea() const { return detail_; }
    SettingsModalSheet* modalSheet() const { return sheet_; }
    const Dependencies& dependencies() const { return d_; }

signals:
    void selectedSidebarItemChanged(const QString& name);
    void hoveredSidebarItemChanged();

private:
    void rebuildPane();
    void retranslate();
    void applyLanguageRule(bool log);
    void onNotification(const QString& name, const QVariant& object);
    void scheduleSheetSync();
    void syncSheet();

    Dependencies d_;
    SettingsViewState* state_ = nullptr;
    QString selectedSidebarItem_;
    QString previousSidebarItem_;
    std::optional<QString> hoveredSidebarItem_;
    bool contentShown_ = false;
    bool sheetSyncQueued_ = false;

    SettingsSidebar* sidebar_ = nullptr;
    QScrollArea* detail_ = nullptr;
    QWidget* column_ = nullptr;
    QLabel* title_ = nullptr;
    QHBoxLayout* titleRow_ = nullptr;
    QPointer<QWidget> titleAccessory_;  // the pane's info button, beside the title
    QPointer<QWidget> pane_;
    SettingsModalSheet* sheet_ = nullptr;
};
