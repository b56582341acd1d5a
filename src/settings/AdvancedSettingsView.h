#pragma once
#include "notify/PermissionService.h"
#include "recording/SystemSound.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class CustomNotificationManager;
class Defaults;
class LoginItemManager;
class NotificationCenter;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ToggleSwitch;

// The System pane: start at login and muting, the transcription key, where and how the
// recording overlay shows, the tray icon's style, the toasts with a test toast, the two
// permissions dictation needs, and the beeps. Controls are seeded from the settings with
// their signals blocked and write their key when the user changes them; viewing the pane
// plays, posts, registers and rebuilds nothing. Main thread only.
class AdvancedSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr quint32 kDefaultSound = 1103;

    struct Dependencies {
        Defaults* defaults = nullptr;
        LoginItemManager* loginItems = nullptr;
        PermissionService* permissions = nullptr;
        CustomNotificationManager* toasts = nullptr;
        NotificationCenter* notifications = nullptr;
        std::function<QList<SystemSound>()> sounds;  // the sound catalogue now
        std::function<void(quint32)> playSound;
        std::function<void()> updateKeyAssignments;  // the running keyboard monitor's; none: skipped
        std::function<void()> redrawTrayIcon;         // the running status item's; none: skipped
        std::function<bool()> keymapHasFunctionKey;
        // A key in the interface language's table (the key itself without an entry).
        std::function<QString(const QString&)> localize;
    };

    // One menu entry: its text and stored tag; an empty tag marks a divider.
    struct Entry {
        QString text;
        QVariant tag;
    };
    static QList<Entry> globalShortcutEntries(bool keymapHasFunctionKey);
    static QList<Entry> iconStyleEntries();
    static QList<Entry> visualStyleEntries();
    // The sounds offered after the fixed entries: the catalogue without 1103, by id.
    static QList<Entry> soundEntries(const QList<SystemSound>& catalogue);

    AdvancedSettingsView();
    explicit AdvancedSettingsView(Dependencies dependencies, QWidget* parent = nullptr);

    bool areAllPermissionsGranted() const;

    QComboBox* menu(const QString& key) const;  // by the settings key it stores
    ToggleSwitch* switchFor(const QString& key) const;
    QLabel* startAtLoginError() const { return loginError_; }
    QAbstractButton* advancedButton() const { return advanced_; }
    QWidget* advancedRows() const { return advancedRows_; }
    QWidget* monochromeStyleRow() const { return monochromeStyleRow_; }
    QPushButton* previewButton() const { return preview_; }
    QWidget* permissionsSection() const { return permissionsSection_; }
    QWidget* beepPermissions() const { return beepPermissions_; }
    QToolButton* beepPlayButton() const { return beepPlay_; }
    QToolButton* stopPlayButton() const { return stopPlay_; }
    QWidget* stopSoundRow() const { return stopRow_; }
    // The state marks of the permission lines (both places), by type.
    QList<QWidget*> permissionLines(PermissionService::PermissionType type) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString localized(const QString& text) const;
    QComboBox* addMenu(const QString& key, int width, const QList<Entry>& entries);
    void seed();
    void fillSounds();
    void refreshPermissions();
    void refreshRecordingIndicator();
    void refreshBeep();
    void refreshPreview();
    void playIfValid(qint64 number);
    QWidget* permissionLine(const QString& title, PermissionService::PermissionType type, QWidget* parent);
    void selectTag(QComboBox* menu, const QVariant& tag);

    Dependencies d_;
    bool showAdvanced_ = false;
    QHash<QString, QComboBox*> menus_;
    QHash<QString, ToggleSwitch*> switches_;
    QLabel* loginError_ = nullptr;
    QAbstractButton* advanced_ = nullptr;
    QWidget* advancedRows_ = nullptr;
    QWidget* monochromeStyleRow_ = nullptr;
    QPushButton* preview_ = nullptr;
    QWidget* permissionsSection_ = nullptr;
    QWidget* beepPermissions_ = nullptr;
    QToolButton* beepPlay_ = nullptr;
    QToolButton* stopPlay_ = nullptr;
    QWidget* stopRow_ = nullptr;
    struct Line {
        PermissionService::PermissionType type;
        QWidget* line;
        QLabel* mark;
        QLabel* text;
        QPushButton* button;
    };
    QList<Line> lines_;
};
