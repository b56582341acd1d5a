#pragma once
#include "model/KeyNames.h"
#include "notify/PermissionService.h"
#include "settings/KeyboardShortcutsSettings.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class Defaults;
class KeyboardMonitor;
class QAbstractButton;
class QComboBox;
class QDialog;
class QLabel;
class QSlider;
class QStackedWidget;
class SettingsPermissionGate;

// One line of the assignments summary: key caps, then what they do.
class ShortcutRow : public QWidget {
    Q_OBJECT
public:
    ShortcutRow(QStringList keys, const QString& description, QWidget* parent = nullptr);
    QStringList keys() const { return keys_; }
    QString description() const;
    // How wide the caps are drawn, and where the description starts (the summary lines
    // them all up at the widest row's caps).
    int capsWidth() const;
    void setCapsColumn(int width);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QStringList keys_;
    QLabel* description_ = nullptr;
};

// The pane in which the user binds a trigger key to each of the five modes, sets the
// press-and-hold delay and reads the shortcuts in force. Behind the accessibility
// permission: without it the pane shows the permission notice. Every change is
// stored at once and handed to the running keyboard monitor; loading what is stored
// writes nothing back.
class KeyboardShortcutsView : public QWidget, public KeyboardShortcutsSettings {
    Q_OBJECT
public:
    static inline const QString kDelayKey = QStringLiteral("LongPressDelay");
    static inline const QString kScreenIntelligenceAllowedKey =
        QStringLiteral("allow_screenshot_for_screen_intelligence");
    static constexpr double kDefaultDelay = 0.1;
    static constexpr double kMinimumDelay = 0.1;
    static constexpr double kMaximumDelay = 2.0;

    struct Dependencies {
        Defaults* defaults = nullptr;               // null: the process-wide settings
        PermissionService* permissions = nullptr;   // null: the process-wide service
        // The running monitor, or null; unset: the application delegate's.
        std::function<KeyboardMonitor*()> keyboardMonitor;
        // How texts name keys on this keyboard; unset: as the platform's watch finds it now.
        std::function<KeyNames()> keyNames;
        // Open the delay dialog and the hotkey capture window; unset: over this pane's window.
        std::function<void()> showDelaySettings;
        std::function<void()> showHotkeySettings;
    };

    explicit KeyboardShortcutsView(QWidget* parent = nullptr);
    explicit KeyboardShortcutsView(Dependencies dependencies, QWidget* parent = nullptr);
    ~KeyboardShortcutsView() override;

    // The static readers, as the other subsystems call them.
    using KeyboardShortcutsSettings::getCurrentProcessingKey;
    using KeyboardShortcutsSettings::getCurrentScreenIntelligenceKey;
    using KeyboardShortcutsSettings::getCurrentTranscriptionKey;
    using KeyboardShortcutsSettings::getCurrentTranslationKey;

    // The five selections.
    HotkeyOption transcriptionKey() const { return transcriptionKey_; }
    HotkeyOption processingKey() const { return processingKey_; }
    HotkeyOption actionKey() const { return actionKey_; }
    HotkeyOption translationKey() const { return translationKey_; }
    HotkeyOption screenIntelligenceKey() const { return screenIntelligenceKey_; }
    // Sets a selection as its picker would: stores it and updates the monitor.
    void select(const QString& mode, HotkeyOption option);
    // For the shot and the tests: selections without storing anything.
    void setSelectionsForTesting(HotkeyOption transcription, HotkeyOption processing, HotkeyOption action,
                                 HotkeyOption translation, HotkeyOption screenIntelligence);

    // Store the key under the mode's setting, flush, log.
    void saveTranscriptionKey(HotkeyOption key);
    void saveProcessingKey(HotkeyOption key);
    void saveActionKey(HotkeyOption key);
    void saveTranslationKey(HotkeyOption key);
    void saveScreenIntelligenceKey(HotkeyOption key);
    void loadCurrentKeyAssignments();
    // The options the picker of `mode` offers: none, then every key no other mode holds.
    QList<HotkeyOption> getAvailableKeys(const QString& mode) const;
    static QStringList displayKeys(HotkeyOption key, bool doubleTap, const KeyNames& names);
    void updateKeyboardMonitor();

    double longPressDelay() const { return longPressDelay_; }
    void setLongPressDelay(double seconds);  // as the slider does
    bool isScreenIntelligenceEnabled() const { return isScreenIntelligenceEnabled_; }

    // The parts, for tests.
    bool isShowingSettings() const;
    SettingsPermissionGate* gate() const { return gate_; }
    QComboBox* picker(const QString& mode) const;
    QSlider* delaySlider() const { return delaySlider_; }
    QString delayText() const;
    QStringList hints(const QString& mode) const;
    QList<ShortcutRow*> summaryRows() const;
    QAbstractButton* delayDialogButton() const { return delayButton_; }
    QAbstractButton* hotkeyButton() const { return hotkeyButton_; }
    QString recordingHotkeyText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Card {
        QString mode;
        QString title;
        HotkeyOption KeyboardShortcutsView::* selection;
        void (KeyboardShortcutsView::*writer)(HotkeyOption);
        QString logPrefix;
        QComboBox* picker = nullptr;
        QLabel* firstHint = nullptr;
        QLabel* secondHint = nullptr;
    };
    Defaults& defaults() const;
    KeyNames names() const;
    KeyboardMonitor* monitor() const;
    QWidget* buildSettings();
    QWidget* buildDelaySection();
    QWidget* buildCard(Card& card, const QString& description, const QString& firstHint, const QString& secondHint);
    QWidget* buildSummary();
    void refreshAccess();
    void loadDelay();
    void refreshPickers();
    void refreshHints();
    void refreshSummary();
    void refreshHotkey();
    void pickerChanged(Card& card, int index);
    void applyDelay(double seconds);
    void openDelayDialog();
    void openHotkeyWindow();

    Dependencies d_;
    PermissionService& permissions_;
    HotkeyOption transcriptionKey_ = HotkeyOption::Kind::function;
    HotkeyOption processingKey_ = HotkeyOption::Kind::rightOption;
    HotkeyOption actionKey_ = HotkeyOption::Kind::rightShift;
    HotkeyOption translationKey_ = HotkeyOption::Kind::none;
    HotkeyOption screenIntelligenceKey_ = HotkeyOption::Kind::none;
    bool isScreenIntelligenceEnabled_ = false;
    double longPressDelay_ = kDefaultDelay;

    QStackedWidget* stack_ = nullptr;
    SettingsPermissionGate* gate_ = nullptr;
    QWidget* settings_ = nullptr;
    QList<Card> cards_;
    QSlider* delaySlider_ = nullptr;
    QLabel* delayValue_ = nullptr;
    QAbstractButton* delayButton_ = nullptr;
    QAbstractButton* hotkeyButton_ = nullptr;
    QLabel* hotkeyName_ = nullptr;
    QWidget* summary_ = nullptr;
    bool filling_ = false;  // pickers and slider being set from state: no change of the user's
    QPointer<QDialog> openDialog_;
};
