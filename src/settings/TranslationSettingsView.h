/*
 * Declares a widget that holds the translation choices as plain fields and offers them through
 * combo boxes and switches. The getters answer from those fields, not from the stored settings, so
 * a value changed elsewhere shows here once the fields have been read again. The services come in
 * from outside through Dependencies. The fill, refresh and reload methods take no arguments, so
 * they have to work from the fields and from d_.
 */
#pragma once
#include "catalogs/Language.h"

#include <QList>
#include <QString>
#include <QWidget>

// Forward declarations are enough here because the class holds these types by pointer. A source
// file that calls into one of them has to include that type's own header.
class Defaults;
class LanguageService;
class NotificationCenter;
class QAbstractButton;
class QComboBox;
class QLabel;
class QVBoxLayout;
class StyleManager;
class SymbolLabel;
class ToneService;
class ToggleSwitch;
class UserSettingsService;

// The Translation pane: whether translation mode is on, the target language, the
// tone, an optional style, enhancement and formatting. Each change is stored at
// once and the changed field alone is pushed; a change made in the status item's
// menu ("TranslationSettingsChanged") is read back from the settings.
class TranslationSettingsView : public QWidget {
    Q_OBJECT
public:
    // Inline statics are defined right here in the class, so they need no second definition in a
    // source file, and code that includes the header shares the same objects.
    static inline const QString kModeEnabledKey = QStringLiteral("translation_mode_enabled");
    static inline const QString kTargetLanguageKey = QStringLiteral("translation_target_language");
    static inline const QString kToneKey = QStringLiteral("translation_tone");
    static inline const QString kStyleIdKey = QStringLiteral("translation_style_id");
    static inline const QString kEnhanceKey = QStringLiteral("translation_enhance_text");
    static inline const QString kPreserveKey = QStringLiteral("translation_preserve_formatting");
    static inline const QString kChangedNotification = QStringLiteral("TranslationSettingsChanged");
    static inline const QString kNoStyle = QStringLiteral("none");

    // The struct deletes nothing and its pointers start as null. The view takes it by value, which
    // copies pointers and not services, so what they point to has to outlive the view.
    struct Dependencies {
        Defaults* defaults = nullptr;
        UserSettingsService* settings = nullptr;
        ToneService* tones = nullptr;
        LanguageService* languages = nullptr;
        StyleManager* styles = nullptr;
        NotificationCenter* notifications = nullptr;
    };
    // The process-wide services and settings.
    TranslationSettingsView();
    // Being explicit, this keeps a bare Dependencies from turning into a widget unnoticed. With a
    // parent given, Qt deletes the view along with that parent.
    explicit TranslationSettingsView(Dependencies dependencies, QWidget* parent = nullptr);

    // The target-language entries: sorted by name (plain, case-sensitive, stable),
    // each name with its first character upper-cased; paired with the language code.
    static QList<QPair<QString, QString>> targetLanguageEntries(const QList<Language>& languages);

    // These getters return the cached field and ask no service, so they are cheap and change
    // nothing.
    QString targetLanguage() const { return targetLanguage_; }
    QString selectedToneKey() const { return selectedToneKey_; }
    QString selectedStyleId() const { return selectedStyleId_; }
    bool enhanceTranslation() const { return enhance_; }
    bool preserveFormatting() const { return preserve_; }

    // The controls, for tests.
    ToggleSwitch* modeSwitch() const { return modeSwitch_; }
    QComboBox* languageMenu() const { return languageMenu_; }
    QComboBox* toneMenu() const { return toneMenu_; }
    QComboBox* styleMenu() const { return styleMenu_; }
    ToggleSwitch* enhanceSwitch() const { return enhanceSwitch_; }
    ToggleSwitch* preserveSwitch() const { return preserveSwitch_; }
    QWidget* toneDescriptionRow() const { return toneDescriptionRow_; }
    QLabel* toneDescription() const { return toneDescription_; }
    QWidget* styleInstructionRow() const { return styleInstructionRow_; }
    QLabel* styleInstruction() const { return styleInstruction_; }
    QWidget* sections() const { return sections_; }
    QWidget* disabledPlaceholder() const { return placeholder_; }
    QWidget* toneLoading() const { return toneLoading_; }
    QWidget* toneError() const { return toneError_; }
    QLabel* toneErrorMessage() const { return toneErrorMessage_; }
    QAbstractButton* toneRefreshButton() const { return toneRefresh_; }
    QAbstractButton* styleRefreshButton() const { return styleRefresh_; }

    // The change handling of each control: store, log, push that one field.
    void setTargetLanguage(const QString& name);
    void setSelectedToneKey(const QString& key);
    void setSelectedStyleId(const QString& id);
    void setEnhanceTranslation(bool on);
    void setPreserveFormatting(bool on);

protected:
    // Qt sends a show event each time the widget is shown, and again when a minimised window comes
    // back, so the work done here must bear being run more than once.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildTargetLanguage();
    QWidget* buildTone();
    QWidget* buildStyle();
    // The return value is the whole section. The double pointer lets the builder also hand back
    // the switch inside it, so one builder can serve several switch fields.
    QWidget* buildSwitchSection(const QString& title, const QString& label, const QString& caption,
                                ToggleSwitch** into);
    QWidget* buildInfoBox();
    QWidget* buildPlaceholder();
    QAbstractButton* refreshButton(const QString& tooltip);
    void fillLanguages();
    void fillTones();
    void fillStyles();
    void refreshTone();
    void refreshStyle();
    void refreshMode();
    void reloadFromSettings();

    // Members are initialised in the order they are declared. Since d_ comes first, a
    // constructor's initialiser list can already read the services when it sets the fields below.
    Dependencies d_;
    QString targetLanguage_;
    QString selectedToneKey_;
    bool enhance_ = false;
    bool preserve_ = false;
    QString selectedStyleId_;
    bool filling_ = false;
    bool appeared_ = false;

    // The widget pointers start as null, so a getter called before its control is built returns
    // null and not a stray address. The class declares no destructor, which leaves deleting the
    // controls to Qt's parent and child ownership.
    ToggleSwitch* modeSwitch_ = nullptr;
    QWidget* sections_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QComboBox* languageMenu_ = nullptr;
    QComboBox* toneMenu_ = nullptr;
    QWidget* toneLoading_ = nullptr;
    QWidget* toneError_ = nullptr;
    QLabel* toneErrorMessage_ = nullptr;
    QAbstractButton* toneRefresh_ = nullptr;
    QWidget* toneDescriptionRow_ = nullptr;
    QLabel* toneDescription_ = nullptr;
    QComboBox* styleMenu_ = nullptr;
    QAbstractButton* styleRefresh_ = nullptr;
    QWidget* styleInstructionRow_ = nullptr;
    QLabel* styleInstruction_ = nullptr;
    ToggleSwitch* enhanceSwitch_ = nullptr;
    ToggleSwitch* preserveSwitch_ = nullptr;
};
