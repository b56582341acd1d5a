#pragma once
#include "catalogs/AIProvider.h"
#include "settings/SettingsBinding.h"

#include <QColor>
#include <QWidget>
#include <optional>

class AIKeyValidationService;
class AIProviderService;
class Clock;
class Defaults;
class QComboBox;
class QLabel;
class QLineEdit;
class QAbstractButton;
class SearchProviderCard;
class ToggleSwitch;
class RevealBox;
class UserSettingsService;
namespace PaneParts {
class Badge;
class Card;
class FlatButton;
class SymbolMark;
}  // namespace PaneParts

// The AI pane: the web-search provider, and the user's own AI provider with its key
// (checked against the provider) and model. Every change is stored at once and
// reported to the service; outcomes that arrive after the pane closed are dropped.
class AISettingsView : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        AIProviderService* providers = nullptr;
        AIKeyValidationService* keys = nullptr;
        UserSettingsService* settings = nullptr;
        SettingsBinding<QString> selectedSearchProvider;  // the settings window's
    };
    struct SearchProvider {
        QString name;
        QString logo;
    };
    struct KeyStatus {
        QString symbol;
        QColor color;
        QString text;
    };
    static const QList<SearchProvider>& searchProviders();

    // The process-wide services.
    explicit AISettingsView(SettingsBinding<QString> selectedSearchProvider, QWidget* parent = nullptr);
    explicit AISettingsView(Dependencies dependencies, QWidget* parent = nullptr);

    // Derived from the state each time they are read.
    bool isCurrentProviderSaved() const;
    bool isCurrentModelSaved() const;
    bool needsToSave() const;
    bool isAIProvidersFullyEnabled() const;
    KeyStatus apiKeyStatus() const;
    QString getConfigurationStatus() const;
    std::optional<QString> getMaskedAPIKey() const;

    // State, for tests.
    const std::optional<AIProvider>& selectedAIProvider() const { return provider_; }
    const std::optional<AIModel>& selectedAIModel() const { return model_; }
    bool aiProvidersEnabled() const { return enabled_; }
    bool isVerifying() const { return verifying_; }
    bool isVerificationSuccessful() const { return verified_; }
    const QString& verificationMessage() const { return verificationMessage_; }
    const std::optional<QString>& lastVerifiedString() const { return lastVerified_; }
    bool showModelSaveMessage() const { return showSaveMessage_; }
    const QString& modelSaveMessage() const { return saveMessage_; }

    // The controls, for tests.
    SearchProviderCard* searchCard(const QString& name) const;
    ToggleSwitch* enableSwitch() const { return switch_; }
    QLabel* statusLine() const { return statusText_; }
    QComboBox* providerMenu() const { return providerMenu_; }
    QLineEdit* keyField() const { return keyField_; }
    QAbstractButton* verifyButton() const { return verifyButton_; }
    QAbstractButton* saveButton() const { return saveButton_; }
    PaneParts::FlatButton* changeKeyButton() const { return changeKey_; }
    QComboBox* modelMenu() const { return modelMenu_; }
    QWidget* keyCard() const;
    QWidget* modelCard() const;
    QWidget* saveCard() const;
    QWidget* providerCard() const;
    // The boxes that slide the enabled area and cards 2 to 4 in and out.
    RevealBox* enabledAreaBox() const { return areaBox_; }
    RevealBox* keyCardBox() const { return keyBox_; }
    RevealBox* modelCardBox() const { return modelBox_; }
    RevealBox* saveCardBox() const { return saveBox_; }
    static constexpr std::int64_t kSlideMs = 300;
    static constexpr std::int64_t kSaveFadeMs = 350;

    // The user's actions, as the controls run them.
    void chooseSearchProvider(const QString& name);
    void verifyAPIKey();
    void saveModelSelection();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildSearchSection();
    QWidget* buildKeyCard();
    QWidget* buildModelCard();
    QWidget* buildSaveCard();
    void refresh();
    void refreshProviderMenu();
    void refreshModelMenu();
    void loadSettings();
    void setEnabledFromUser(bool on);
    void applyEnabled(bool on, bool fromLoad);
    void providerChosen(int index);
    void loadAPIKeyForCurrentProvider(bool thenSync);
    void updateLastVerifiedString();
    void keyEdited(const QString& text);
    void showKeyText(const QString& text);
    QString trimmedKey() const;
    bool keyVerified() const { return verified_ && lastVerified_.has_value(); }
    void syncAIProvidersDisabled();
    enum class Report { currentState, saved };
    void report(Report which);
    void hideSaveMessageLater();
    // Changes the user makes on a pane on screen move; restoring on appearance does not.
    bool animates() const;
    bool cardsAnimate() const;

    // Counts the scopes in which changes jump.
    struct Quiet {
        explicit Quiet(int& depth) : depth_(depth) { ++depth_; }
        ~Quiet() { --depth_; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;
        int& depth_;
    };
    int quiet_ = 0;

    Dependencies d_;
    // View state, fresh for every pane.
    std::optional<AIProvider> provider_;
    std::optional<AIModel> model_;
    QString key_;
    QString storedKey_;  // what is stored for the provider, as far as the pane knows
    bool verifying_ = false;
    QString verificationMessage_;
    bool verified_ = false;
    bool enabled_ = false;
    bool showKey_ = false;
    std::optional<QString> lastVerified_;
    QString saveMessage_;
    bool showSaveMessage_ = false;
    bool shownSaveMessage_ = false;  // what the save card shows
    quint64 keyLoad_ = 0;  // bumped by every load and edit, so a late load does not win

    QList<SearchProviderCard*> searchCards_;
    QLabel* aiTitle_ = nullptr;
    QWidget* statusRow_ = nullptr;
    PaneParts::SymbolMark* statusSymbol_ = nullptr;
    QLabel* statusText_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
    QWidget* enabledArea_ = nullptr;
    RevealBox* areaBox_ = nullptr;
    RevealBox* keyBox_ = nullptr;
    RevealBox* modelBox_ = nullptr;
    RevealBox* saveBox_ = nullptr;
    PaneParts::Card* providerCard_ = nullptr;
    QComboBox* providerMenu_ = nullptr;
    PaneParts::Card* keyCard_ = nullptr;
    PaneParts::Badge* keyBadge_ = nullptr;
    QLabel* maskedKey_ = nullptr;
    PaneParts::FlatButton* changeKey_ = nullptr;
    QWidget* entryForm_ = nullptr;
    QLabel* entryHeading_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QAbstractButton* eyeButton_ = nullptr;
    QAbstractButton* verifyButton_ = nullptr;
    QWidget* messageRow_ = nullptr;
    PaneParts::SymbolMark* messageSymbol_ = nullptr;
    QLabel* messageText_ = nullptr;
    QWidget* lastVerifiedRow_ = nullptr;
    QLabel* lastVerifiedText_ = nullptr;
    QLabel* keyCaption_ = nullptr;
    PaneParts::Card* modelCard_ = nullptr;
    QComboBox* modelMenu_ = nullptr;
    PaneParts::Card* saveCard_ = nullptr;
    PaneParts::SymbolMark* saveSymbol_ = nullptr;
    QLabel* saveText_ = nullptr;
    QAbstractButton* saveButton_ = nullptr;
    QWidget* loadingRow_ = nullptr;
    QLabel* errorLine_ = nullptr;
};
