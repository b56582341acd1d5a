/*
 * Declares a pane that works on injected services, a caller-supplied binding for the selected
 * language and its own copies of the values its controls show. The public pick and search methods
 * take the same plain values a menu row or text field stands for, so a choice can be made without
 * opening a menu. The button-text methods and accessors then report the outcome. Members that the
 * pane fills in later start out null, false or empty, so the readers return those starting values
 * until then.
 */
#pragma once
#include "settings/DictationLanguageOptions.h"
#include "settings/SettingsBinding.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// These types appear here only as pointers, so declaring them is enough; code that calls into them
// has to include their headers. Defaults is not in the list and arrives through one of the
// settings headers above.
class AlertPresenter;
class GeneralSettingsActions;
class LanguageMapper;
class LanguageService;
class LocalizationService;
class NotificationCenter;
class OnboardingVideoService;
class ProfessionService;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;
class SettingsMenuButton;
class ToggleSwitch;
class SpeechRecognizer;

// The General pane: interface language, dictation language and accent, profession and
// specialty, improve text, privacy mode, speech detection and the dictionary switch.
// Seeds its controls from the settings each time it is shown, with their signals
// blocked: only the user's changes act. What outlives the pane (the improve-text
// request, the permission answer) belongs to GeneralSettingsActions. Main thread only.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    // Copying this struct copies addresses, not services, so whatever the pointers name has to
    // outlive the pane that keeps the copy.
    struct Dependencies {
        Defaults* defaults = nullptr;
        LanguageService* languages = nullptr;
        const LanguageMapper* mapper = nullptr;
        ProfessionService* professions = nullptr;
        LocalizationService* localization = nullptr;
        OnboardingVideoService* videos = nullptr;
        NotificationCenter* notifications = nullptr;
        GeneralSettingsActions* actions = nullptr;
        const SpeechRecognizer* recognizer = nullptr;
        AlertPresenter* alerts = nullptr;  // none: AlertPresenter::shared()
        // A function, so the answer can differ from one call to the next, whereas systemLocale
        // below is a string fixed when the struct is filled. Calling it while empty throws
        // std::bad_function_call.
        std::function<QString()> systemLanguage;
        QString systemLocale;
    };
    // The interface languages the picker offers, in order: code and text.
    static const QList<QPair<QString, QString>>& interfaceLanguages();

    // The process-wide services.
    explicit GeneralSettingsView(SettingsBinding<QString> selectedLanguage, QWidget* parent = nullptr);
    GeneralSettingsView(SettingsBinding<QString> selectedLanguage, Dependencies dependencies,
                        QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    QList<LanguageOption> allLanguageOptions() const;
    QList<LanguageOption> filteredLanguageOptions() const;
    QString languageButtonText() const;
    bool isChosen(const LanguageOption& row) const;
    void pickLanguageRow(const LanguageOption& row);
    void setSearchText(const QString& text);
    // Returns a reference to the member, so it follows later changes of the search text; copy it
    // to keep an old value.
    const QString& searchText() const { return searchText_; }
    // The menu as it is shown for the search text now.
    QMenu* buildLanguageMenu();

    void pickProfession(const QString& key);
    // An empty optional means no specialty at all, which is a different value from a specialty
    // whose key is an empty string.
    void pickSpecialty(const std::optional<QString>& key);
    QString professionButtonText() const;
    QString specialtyButtonText() const;
    const QString& selectedProfession() const { return selectedProfession_; }
    const std::optional<QString>& selectedSpecialty() const { return selectedSpecialty_; }
    // Reports the stored support flag, not widget visibility: it can be true while the pane itself
    // is hidden.
    bool isSpeechSectionShown() const { return speechSupported_; }
    const DictationLanguageChecks& checks() const { return checks_; }

    // The controls (rebuilt when the interface language changes).
    QComboBox* interfaceLanguagePicker() const { return interfacePicker_; }
    // Ask again after a rebuild instead of keeping the pointer, because the old control does not
    // survive it.
    SettingsMenuButton* languageButton() const { return languageButton_; }
    QToolButton* languageRefreshButton() const { return languageRefresh_; }
    SettingsMenuButton* professionButton() const { return professionButton_; }
    QToolButton* professionRefreshButton() const { return professionRefresh_; }
    QWidget* specialtyRow() const { return specialtyRow_; }
    SettingsMenuButton* specialtyButton() const { return specialtyButton_; }
    ToggleSwitch* improveTextSwitch() const { return improveSwitch_; }
    QWidget* improveTextSpinner() const { return spinner_; }
    QWidget* errorLine() const { return errorLine_; }
    QLabel* errorText() const { return errorText_; }
    ToggleSwitch* privacySwitch() const { return privacySwitch_; }
    QWidget* speechSection() const { return speechSection_; }
    ToggleSwitch* speechSwitch() const { return speechSwitch_; }
    ToggleSwitch* dictionarySwitch() const { return dictionarySwitch_; }

protected:
    // Qt also sends this event when a minimised window comes back, so the work it starts has to
    // bear repeating.
    void showEvent(QShowEvent* event) override;

private:
    QString localized(const QString& key) const;
    void build();
    void appear();
    void seedControls();
    void refreshLanguage();
    void refreshProfession();
    void refreshImproveText();
    void refreshSpeechSection();
    void runOfflineCheck();
    void onNotification(const QString& name);
    void fillLanguageRows(QMenu* menu);
    QMenu* buildProfessionMenu();
    QMenu* buildSpecialtyMenu();
    void confirmProfessionChange();

    SettingsBinding<QString> selectedLanguage_;
    Dependencies d_;
    DictationLanguageChecks checks_;
    QString searchText_;
    QString selectedProfession_ = QStringLiteral("general");
    std::optional<QString> selectedSpecialty_;
    // Kept apart from selectedProfession_, so a key can be held here while the selection stays as
    // it is; empty when none is held.
    std::optional<QString> pendingProfessionKey_;
    bool improveTextEnabled_ = false;
    bool privacyModeEnabled_ = false;
    bool speechDetectionEnabled_ = false;
    bool offlineModeEnabled_ = false;
    bool speechSupported_ = false;

    // Plain pointers to child widgets: nothing resets them when a widget is deleted, so a rebuild
    // has to assign them afresh.
    QWidget* content_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    QComboBox* interfacePicker_ = nullptr;
    SettingsMenuButton* languageButton_ = nullptr;
    QToolButton* languageRefresh_ = nullptr;
    SettingsMenuButton* professionButton_ = nullptr;
    QToolButton* professionRefresh_ = nullptr;
    QWidget* specialtyRow_ = nullptr;
    SettingsMenuButton* specialtyButton_ = nullptr;
    ToggleSwitch* improveSwitch_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QLabel* errorText_ = nullptr;
    ToggleSwitch* privacySwitch_ = nullptr;
    QWidget* speechSection_ = nullptr;
    ToggleSwitch* speechSwitch_ = nullptr;
    ToggleSwitch* dictionarySwitch_ = nullptr;
    // QPointer turns null by itself when its object is destroyed, so the menu and its search field
    // can go away on their own without leaving a dangling pointer.
    QPointer<QMenu> languageMenu_;
    QPointer<QLineEdit> searchField_;
};
