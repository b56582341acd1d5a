#pragma once
#include "actions/ActionService.h"
#include "actions/AddActionSheet.h"
#include "actions/AutomationPermissionModal.h"
#include "actions/CustomAction.h"
#include "notify/PermissionService.h"
#include "platform/Contacts.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>


class AlertPresenter;
class Clock;
class ModalStateManager;
class OnboardingVideoService;
class PillButton;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SpinnerMark;
class SwitchButton;
class SymbolButton;
class ActionZebraRow;
class CustomActionRow;
class QDialog;

// The Actions page of the settings window: the global voice-actions switch, the
// catalogue by category with a search, the user's own actions, the editor, the
// help request and the load footer. Everything it shows belongs to the action
// service; the page keeps only what is on screen.
class ActionsSettingsView : public QWidget {
    Q_OBJECT
public:
    // Null members and unset functions mean the process-wide ones.
    struct Dependencies {
        ActionService* actions = nullptr;
        PermissionService* permissions = nullptr;
        ModalStateManager* modals = nullptr;
        OnboardingVideoService* videos = nullptr;
        Contacts* contacts = nullptr;
        Clock* clock = nullptr;
        AlertPresenter* alerts = nullptr;  // the delete questions of own actions
        // The published automation status (none: no entry yet).
        std::function<std::optional<PermissionService::PermissionStatus>()> automationStatus;
        std::function<bool()> showDebugOptions;
        bool fetchOnShow = true;  // the catalogue and the videos are fetched at every showing
        // The automation sheet's operations; unset: the permission service's.
        std::function<AutomationPermissionModal::Dependencies()> automationModal;
    };
    struct AddAction {};
    struct EditAction {
        CustomAction action;
    };
    using ActionSheetState = std::variant<AddAction, EditAction>;
    static QString sheetIdentity(const ActionSheetState& state);

    struct SyncStatus {
        QString icon;
        QColor color;
        QString text;
        friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
    };
    static SyncStatus syncStatusFor(const std::optional<QString>& errorMessage, bool isLoading, bool catalogueEmpty);
    // The catalogue narrowed by the search text: name, description or trigger, any case.
    static QMap<QString, QList<Action>> filterActions(const QMap<QString, QList<Action>>& actions,
                                                      const QString& searchText);
    static QString text(const QString& key);  // the interface language's text of a key
    static constexpr int kContactsLimit = 50;

    ActionsSettingsView(QWidget* parent = nullptr);
    explicit ActionsSettingsView(Dependencies dependencies, QWidget* parent = nullptr);
    ~ActionsSettingsView() override;

    const QString& instanceId() const { return instanceId_; }
    QString searchText() const;
    void setSearchText(const QString& text);
    QList<Action> allActions() const;
    const std::optional<ActionSheetState>& actionSheetState() const { return actionSheetState_; }
    bool showAutomationPermissionModal() const { return showAutomationPermissionModal_; }
    const QList<Contact>& addressBookContacts() const { return addressBookContacts_; }

    // The controls, for tests and the window.
    SwitchButton* globalSwitch() const { return globalSwitch_; }
    QWidget* automationWarning() const { return automationWarning_; }
    QWidget* helpRow() const { return helpRow_; }
    QAbstractButton* helpButton() const { return helpButton_.data(); }
    QWidget* searchRow() const { return searchRow_; }
    QWidget* loadRow() const { return loadRow_; }
    PillButton* refreshButton() const { return refreshButton_; }
    PillButton* addButton() const { return addButton_; }
    PillButton* loadButton() const { return loadButton_; }
    QLineEdit* searchField() const { return searchField_; }
    QList<ActionZebraRow*> actionRows() const;
    QList<CustomActionRow*> customRows() const;
    QWidget* emptyState() const { return emptyState_; }
    QWidget* debugSection() const { return debugSection_; }
    QLabel* footerText() const { return footerText_; }
    QAbstractButton* retryButton() const;
    AddActionSheet* actionSheet() const { return sheet_; }
    QDialog* automationSheet() const { return automationSheet_; }

    // What the controls do.
    void setGlobalSwitch(bool on);
    void openActionSheet(ActionSheetState state);
    void requestHelpModal();
    void fetchAddressBookContacts();
    void requestContactsModal();
    void refresh();  // rebuilds from the services' present state

signals:
    void contactsRequested(const QString& modalId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ActionService& actions() const;
    ModalStateManager& modals() const;
    OnboardingVideoService& videos() const;
    bool debugOptions() const;
    std::optional<PermissionService::PermissionStatus> automationStatus() const;
    void buildFixedParts();
    void rebuildList();
    void rebuildDebugSection();
    void updateFooter();
    void fetchCatalogue();
    void presentAutomationSheet();
    void presentDetails(const Action& action, std::function<void()> closed);

    Dependencies d_;
    QString instanceId_;
    std::optional<ActionSheetState> actionSheetState_;
    bool showAutomationPermissionModal_ = false;
    QList<Contact> addressBookContacts_;

    QVBoxLayout* layout_ = nullptr;
    QWidget* helpRow_ = nullptr;
    QPointer<QAbstractButton> helpButton_;  // the settings window may hold it beside its title
    QWidget* globalCard_ = nullptr;
    SwitchButton* globalSwitch_ = nullptr;
    QWidget* automationWarning_ = nullptr;
    QWidget* searchRow_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QAbstractButton* clearSearch_ = nullptr;
    PillButton* refreshButton_ = nullptr;
    PillButton* addButton_ = nullptr;
    QWidget* loadRow_ = nullptr;
    PillButton* loadButton_ = nullptr;
    QWidget* listHost_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* debugSection_ = nullptr;
    QLabel* footerIcon_ = nullptr;
    QLabel* footerText_ = nullptr;
    QWidget* footerRetry_ = nullptr;
    SpinnerMark* footerSpinner_ = nullptr;
    QPointer<AddActionSheet> sheet_;
    QPointer<QDialog> automationSheet_;
};
