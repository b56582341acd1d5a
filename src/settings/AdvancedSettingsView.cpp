/*
 * Builds the advanced settings page and ties its controls to the defaults store and the app's
 * services. The constructor lays out the sections, registers menus and switches by key, connects
 * their handlers and finally calls `seed`, which copies the current values into the controls with
 * signals blocked. After that a user's choice goes through its handler to the store or to a
 * service, and the refresh methods work out what is visible or enabled. When the page is shown
 * again, or the sound list finishes loading, the values that may have changed elsewhere are read
 * anew.
 */
#include "settings/AdvancedSettingsView.h"

#include "app/AppDelegate.h"
#include "app/LocalizationService.h"
#include "app/LoginItemManager.h"
#include "app/NotificationCenter.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "model/KeyNames.h"
#include "model/PushButton.h"
#include "model/ToggleSwitch.h"
#include "model/WaveformPosition.h"
#include "notify/CustomNotificationManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "recording/KeyboardMonitor.h"
#include "recording/SystemSoundManager.h"
#include "settings/HotkeyOption.h"
#include "settings/KeyboardShortcutsSettings.h"
#include "settings/SettingsRow.h"
#include "settings/SettingsSection.h"
#include "statusbar/StatusBarManager.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

// One string does three jobs: the key in the defaults store, the control's object name, and its
// index in `menus_` or `switches_`. Changing one of these strings therefore loses the stored
// choice as well as renaming the control.
const QString kTranscriptionKey = KeyboardShortcutsSettings::kTranscriptionModeKey;
const QString kPositionKey = WaveformPositions::kDefaultsKey;
const QString kFullscreenKey = QStringLiteral("showWaveformInFullscreen");
const QString kIconStyleKey = QStringLiteral("menuBarIconStyle");
const QString kStyleKey = QStringLiteral("waveformStyle");
const QString kMonochromeKey = QStringLiteral("waveformMonochrome");
const QString kMonochromeStyleKey = QStringLiteral("waveformMonochromeStyle");
const QString kAnimationKey = QStringLiteral("waveformAnimationStyle");
const QString kColorThemeKey = QStringLiteral("waveformColorTheme");
const QString kProcessingColorKey = QStringLiteral("processingColorStyle");
const QString kMuteKey = QStringLiteral("MuteSystemVolumeDuringRecording");
const QString kBeepKey = QStringLiteral("NotificationBeepSound");
const QString kPlayStopKey = QStringLiteral("PlayStopSound");
const QString kStopKey = QStringLiteral("NotificationStopSound");
const QString kMutedBeepKey = QStringLiteral("PlayBeepWhenMuted");
const QString kToastsKey = QStringLiteral("CustomNotificationsEnabled");
const QString kCopyKey = QStringLiteral("CopyTranscriptsToClipboard");

// Plain text format matters for strings put in later, such as the error from the login item:
// markup characters in them are shown as they are.
QLabel* plain(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    AppColors::setTextColor(label, color);
    return label;
}

// Adding a child to the layout moves it under `holder`, so the parent it was created with is only
// temporary. That is also how the SettingsRow objects created without a parent get an owner.
QWidget* column(QWidget* parent, int spacing, const QList<QWidget*>& children) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) layout->addWidget(child);
    return holder;
}

// The trailing stretch takes up the spare width, so the children stay together at the leading edge
// instead of being spread over the line.
QWidget* row(QWidget* parent, int spacing, const QList<QWidget*>& children, bool stretch = true) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignVCenter);
    if (stretch) layout->addStretch(1);
    return holder;
}

// Draws at twice the size for sharp edges: 24 pixels at ratio 2 give a 12 by 12 point icon. The
// circle runs from 0.5 to 11.5, which leaves half a point on each side for the smoothed edge.
// `hue` is a fraction of the colour circle from 0 to 1, so 0.5 is cyan.
QIcon colorDot(double hue) {
    QPixmap pixmap(24, 24);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsvF(float(hue), 1.0f, 1.0f));
    p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    return QIcon(pixmap);
}

// The mark for a permission still being checked: a full faint ring with a darker arc over it. It
// is a still picture, not an animation. For size 14 the pixmap has 28 pixels a side and the ring
// is 10 points wide, inset by 2 so the pen is not clipped.
QPixmap ringMark(int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(2, 2, size - 4, size - 4);
    p.setPen(QPen(AppColors::separator(), 1.6));
    p.drawEllipse(ring);
    p.setPen(QPen(AppColors::secondaryText(), 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // starts at 90 degrees, the top, and the negative span takes it 120 degrees clockwise.
    p.drawArc(ring, 90 * 16, -120 * 16);
    return pixmap;
}

// Returned without an icon. The beep button gets its icon from `refreshBeep`, the stop button from
// the constructor and again on a palette change.
QToolButton* playButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; background: transparent; }"));
    return button;
}

// The wiring used in the running app; the other constructor accepts any set of dependencies in its
// place.
AdvancedSettingsView::Dependencies sharedDependencies() {
    AdvancedSettingsView::Dependencies d;
    d.defaults = &Defaults::shared();
    d.loginItems = &LoginItemManager::shared();
    d.permissions = &PermissionService::shared();
    d.toasts = &CustomNotificationManager::shared();
    d.notifications = &NotificationCenter::shared();
    d.sounds = [] { return SystemSoundManager::shared().availableSounds(); };
    d.playSound = [](quint32 id) { SystemSoundManager::shared().playSound(id, false, {}); };
    // The app object and its monitor are looked up at the time of the call and may be absent, in
    // which case the change is only stored. Holding a pointer from construction time would miss a
    // monitor created later.
    d.updateKeyAssignments = [] {
        if (AppDelegate* app = AppDelegate::shared())
            if (KeyboardMonitor* monitor = app->keyboardMonitor()) monitor->updateKeyAssignments();
    };
    d.redrawTrayIcon = [] {
        if (AppDelegate* app = AppDelegate::shared())
            if (StatusBarManager* status = app->statusBarManager()) status->redrawVisualizer();
    };
    d.keymapHasFunctionKey = [] { return KeyNames::current().keymapHasFunctionKey(); };
    d.localize = [](const QString& key) { return LocalizationService::shared().localizedString(key); };
    return d;
}
}  // namespace

// The text of an entry depends on whether the keymap has a function key, while the tag is the raw
// value that gets stored, so a stored choice stays valid on either kind of keyboard. A kind listed
// here must have a key, because the result of `keyUsed` is dereferenced directly.
QList<AdvancedSettingsView::Entry> AdvancedSettingsView::globalShortcutEntries(bool keymapHasFunctionKey) {
    const KeyNames names(keymapHasFunctionKey);
    auto entry = [&](HotkeyOption::Kind kind) {
        const HotkeyOption option(kind);
        return Entry{names.name(*option.keyUsed()), option.rawValue()};
    };
    // An entry with an invalid tag is how these lists ask `addMenu` for a separator.
    const Entry divider{QString(), QVariant()};
    return {Entry{names.function(), QStringLiteral("function")},
            divider,
            entry(HotkeyOption::Kind::leftCommand),
            entry(HotkeyOption::Kind::rightCommand),
            divider,
            entry(HotkeyOption::Kind::leftOption),
            entry(HotkeyOption::Kind::rightOption),
            divider,
            entry(HotkeyOption::Kind::leftControl),
            divider,
            entry(HotkeyOption::Kind::rightShift)};
}

// The first string is looked up for translation, the second is what is stored. The text may be
// reworded freely, but after a change of tag `selectTag` would no longer find an older stored
// value and the menu would show no choice.
QList<AdvancedSettingsView::Entry> AdvancedSettingsView::iconStyleEntries() {
    return {{"Waveform (Bars)", "waveform"},   {"Visualizer (Grid)", "visualizer"}, {"Squiggle (Sine)", "squiggle"},
            {"Sine Wave", "sine-wave"},        {"Pulse (Heartbeat)", "pulse"},      {"Cardio (QRS)", "cardio"},
            {"Speech Bubble", "bubble"},       {"Smiley Face", "smiley"}};
}

// The tags that start with "rounded" are the ones that bring the Advanced button into view:
// `refreshRecordingIndicator` tests for that prefix, so a new modern size must keep it.
QList<AdvancedSettingsView::Entry> AdvancedSettingsView::visualStyleEntries() {
    return {{"Classic (Waveform)", "classic"}, {QString(), QVariant()}, {"Modern (Large)", "rounded"},
            {"Modern (Medium)", "rounded_medium"}, {"Modern (Small)", "rounded_small"}};
}

// The default sound is left out because `fillSounds` puts it at the top under its own label;
// otherwise it would be listed twice, and `selectTag`, which keeps the last match, would choose
// the lower one. Tags are qint64, which holds the full unsigned 32-bit range and matches the type
// read from the store.
QList<AdvancedSettingsView::Entry> AdvancedSettingsView::soundEntries(const QList<SystemSound>& catalogue) {
    QList<Entry> out;
    for (const SystemSound& sound : catalogue)
        if (sound.id != kDefaultSound) out.append({sound.displayName(), qint64(sound.id)});
    return out;
}

AdvancedSettingsView::AdvancedSettingsView() : AdvancedSettingsView(sharedDependencies()) {}

// `defaults` and `toasts` must be set, since `seed` and the signal connections use them without a
// check. The function members and `permissions` may be empty; the code tests them before use.
AdvancedSettingsView::AdvancedSettingsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("AdvancedSettingsView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    const QFont body = Typography::Style::settingsValue();

    // Creates a switch and registers it under its key, which is how `seed` and the refresh methods
    // find it later. The caller still has to place it in a layout and connect it.
    auto addSwitch = [this](const QString& key, const QString& label, const QString& help, QWidget* parent) {
        auto* s = new ToggleSwitch(localized(label), parent);
        s->setObjectName(key);
        if (!help.isEmpty()) s->setToolTip(localized(help));
        switches_.insert(key, s);
        return s;
    };

    // Startup.
    ToggleSwitch* login = addSwitch(LoginItemManager::kDefaultsKey, QStringLiteral("Start at Login"), {}, this);
    loginError_ = plain(QString(), Typography::font(11), AppColors::redText(), this);
    loginError_->setObjectName(QStringLiteral("startAtLoginError"));
    loginError_->setWordWrap(true);
    // Hidden explicitly, so that showing the page does not reveal an empty line; a hidden widget
    // takes no room in the column.
    loginError_->hide();
    ToggleSwitch* mute = addSwitch(kMuteKey, QStringLiteral("Mute System Volume During Recording"),
                                     QStringLiteral("Automatically mute system audio when recording to avoid feedback "
                                                    "and improve transcription quality"),
                                     this);
    stack->addWidget(new SettingsSection(localized(QStringLiteral("Startup")), column(this, 12, {login, loginError_, mute}), this));
    connect(login, &QAbstractButton::toggled, this, [this, login](bool on) {
        // The entry is written off the main thread; the answer comes back here.
        d_.loginItems->setEnabled(on, this, [this, login](const LoginItems::Result& result) {
            // A later success also clears away the message of an earlier failure.
            loginError_->setVisible(!result.ok);
            if (result.ok) return;
            loginError_->setText(localized(QStringLiteral("Start at Login could not be changed: ")) + result.error);
            // After a failure the switch goes back to what is really registered. Without the
            // blocker, `setChecked` would emit `toggled` and start another attempt to change the
            // entry.
            const QSignalBlocker block(login);
            login->setChecked(d_.loginItems->isRegistered());
        });
    });
    connect(mute, &QAbstractButton::toggled, this, [this](bool on) { d_.defaults->set(kMuteKey, on); });

    // Keyboard Shortcut.
    QComboBox* shortcut = addMenu(kTranscriptionKey, 200,
                                  globalShortcutEntries(d_.keymapHasFunctionKey && d_.keymapHasFunctionKey()));
    stack->addWidget(new SettingsSection(localized(QStringLiteral("Keyboard Shortcut")),
                                         new SettingsRow(localized(QStringLiteral("Global Shortcut")), shortcut), this));
    // `activated` fires only when the user picks an entry, not when code sets the index, so
    // filling a menu does not come through here. It also fires when the current entry is picked
    // again, hence the comparison with the stored value.
    connect(shortcut, &QComboBox::activated, this, [this, shortcut](int index) {
        const QString value = shortcut->itemData(index).toString();
        if (value == d_.defaults->stringOr(kTranscriptionKey)) return;
        Log::line(QStringLiteral("🎯 Global shortcut changed to: ") + value);
        // Stored before the key assignments are updated, so that whatever reads the defaults
        // during that call already finds the new key.
        d_.defaults->set(kTranscriptionKey, value);
        if (d_.updateKeyAssignments) d_.updateKeyAssignments();
    });

    // Waveform Display.
    QList<Entry> positions;
    // The raw value serves both as the stored tag and as the text to translate.
    for (WaveformPosition p : WaveformPositions::allCases)
        positions.append({WaveformPositions::rawValue(p), WaveformPositions::rawValue(p)});
    QComboBox* position = addMenu(kPositionKey, 200, positions);
    for (int i = 0; i < position->count(); ++i) position->setItemText(i, localized(position->itemData(i).toString()));
    ToggleSwitch* fullscreen = addSwitch(kFullscreenKey, QStringLiteral("Show in Fullscreen Apps"),
                                           QStringLiteral("Keep the waveform visible when using other apps in fullscreen mode"),
                                           this);
    stack->addWidget(new SettingsSection(
        localized(QStringLiteral("Waveform Display")),
        column(this, 12, {new SettingsRow(localized(QStringLiteral("Waveform Position")), position),
                          new SettingsRow(localized(QStringLiteral("Behavior")), fullscreen)}),
        this));
    connect(position, &QComboBox::activated, this, [this, position](int index) {
        const QString value = position->itemData(index).toString();
        if (value == d_.defaults->stringOr(kPositionKey)) return;
        d_.defaults->set(kPositionKey, value);
        // Posted after the value is stored, so a listener that reads the defaults gets the new
        // position.
        if (d_.notifications) d_.notifications->post(QStringLiteral("WaveformPositionChanged"));
    });
    connect(fullscreen, &QAbstractButton::toggled, this, [this](bool on) {
        d_.defaults->set(kFullscreenKey, on);
        if (d_.notifications) d_.notifications->post(QStringLiteral("WaveformFullscreenSettingChanged"));
    });

    // Tray Icon.
    QComboBox* icon = addMenu(kIconStyleKey, 150, iconStyleEntries());
    stack->addWidget(new SettingsSection(localized(QStringLiteral("Tray Icon")), new SettingsRow(localized(QStringLiteral("Icon Style")), icon), this));
    connect(icon, &QComboBox::activated, this, [this, icon](int index) {
        const QString value = icon->itemData(index).toString();
        // The fallback must equal the one in `seed`. With nothing stored the menu shows
        // "sine-wave"; picking that same entry then compares equal and nothing is written or
        // redrawn.
        if (value == d_.defaults->stringOr(kIconStyleKey, QStringLiteral("sine-wave"))) return;
        d_.defaults->set(kIconStyleKey, value);
        if (d_.redrawTrayIcon) d_.redrawTrayIcon();
    });

    // Recording Indicator.
    QComboBox* style = addMenu(kStyleKey, 150, visualStyleEntries());
    auto* advanced = new QPushButton(this);
    advanced->setObjectName(QStringLiteral("advancedButton"));
    advanced->setFlat(true);
    advanced->setCursor(Qt::PointingHandCursor);
    advanced->setFont(body);
    AppColors::setTextColor(advanced, AppColors::blueText());
    advanced->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 4px; background: transparent; }"));
    advanced_ = advanced;
    // The open or closed state is kept only in `showAdvanced_`, not in the defaults, so it lasts
    // no longer than this view.
    connect(advanced, &QPushButton::clicked, this, [this] {
        showAdvanced_ = !showAdvanced_;
        refreshRecordingIndicator();
    });
    ToggleSwitch* mono = addSwitch(kMonochromeKey, QStringLiteral("Monochrome Mode"), {}, this);
    // Holds the switch to its size hint instead of letting the column widen it.
    mono->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QComboBox* monoStyle = addMenu(kMonochromeStyleKey, 200,
                                   {{"Metallic (Gray-White-Gray)", "metallic"}, {"Glossy (Gray-White)", "glossy"},
                                    {"Slate (Darker)", "slate"}});
    // Kept as a member because `refreshRecordingIndicator` hides the label and the menu together
    // while monochrome mode is off.
    monochromeStyleRow_ = row(this, 8, {plain(localized(QStringLiteral("Style")), body, AppColors::primaryText(), this), monoStyle});
    QComboBox* animation = addMenu(kAnimationKey, 200, {{"Center Out (Vertical)", "centerOut"}, {"Left to Right", "leftRight"}});
    QComboBox* color = addMenu(kColorThemeKey, 160,
                               {{"Purple", "purple"}, {"Blue", "blue"}, {"Cyan (Default)", "cyan"}, {"Green", "green"},
                                {"Orange", "orange"}, {"Pink", "pink"}, {"Red", "red"}});
    // Matched to the colour entries by position: purple is 0.65, cyan 0.5, red 0.0. The loop runs
    // to the number of menu entries, so a new colour needs a hue at the same place or the read
    // goes past the end of the array.
    const double hues[] = {0.65, 0.6, 0.5, 0.35, 0.08, 0.85, 0.0};
    for (int i = 0; i < color->count(); ++i) color->setItemIcon(i, colorDot(hues[i]));
    QComboBox* processing = addMenu(kProcessingColorKey, 200, {{"Amber (Default)", "amber"}, {"Match Active Color", "matchTheme"}});
    // One holder for the four advanced rows, so a single visibility change opens or closes them
    // all.
    advancedRows_ = column(
        this, 12,
        {new SettingsRow(localized(QStringLiteral("Idle Appearance")), column(this, 8, {mono, monochromeStyleRow_})),
         new SettingsRow(localized(QStringLiteral("Animation")),
                         row(this, 8, {plain(localized(QStringLiteral("Fill Direction")), body, AppColors::primaryText(), this), animation})),
         new SettingsRow(localized(QStringLiteral("Active Color")),
                         row(this, 8, {plain(localized(QStringLiteral("Recording")), body, AppColors::primaryText(), this), color})),
         new SettingsRow(localized(QStringLiteral("Processing Color")), processing)});
    advancedRows_->setObjectName(QStringLiteral("advancedRows"));
    stack->addWidget(new SettingsSection(
        localized(QStringLiteral("Recording Indicator")),
        column(this, 12, {new SettingsRow(localized(QStringLiteral("Visual Style")), row(this, 8, {style, advanced})), advancedRows_}),
        this));
    connect(style, &QComboBox::activated, this, [this, style](int index) {
        const QString value = style->itemData(index).toString();
        if (value == d_.defaults->stringOr(kStyleKey, QStringLiteral("classic"))) return;
        // The store must be written before `refreshRecordingIndicator` runs, because that method
        // reads the style from there and not from the menu. Going from "classic" to
        // "rounded_small", the Advanced button appears only since the new value is already stored.
        d_.defaults->set(kStyleKey, value);
        if (d_.notifications) d_.notifications->post(QStringLiteral("WaveformStyleChanged"));
        refreshRecordingIndicator();
    });
    connect(mono, &QAbstractButton::toggled, this, [this](bool on) {
        d_.defaults->set(kMonochromeKey, on);
        refreshRecordingIndicator();
    });
    // These four menus only store their value; no notification is posted and no other control
    // depends on them. They must already have been created, as they are fetched from `menus_`
    // here. The lambda copies the pointer and the key, which end with each turn of the loop.
    for (const QString& key : {kMonochromeStyleKey, kAnimationKey, kColorThemeKey, kProcessingColorKey}) {
        QComboBox* m = menus_.value(key);
        connect(m, &QComboBox::activated, this, [this, m, key](int index) {
            const QVariant value = m->itemData(index);
            if (d_.defaults->value(key) == value) return;
            d_.defaults->set(key, value);
        });
    }

    // Notifications.
    ToggleSwitch* toasts = addSwitch(kToastsKey, QStringLiteral("Show Notifications"),
                                       QStringLiteral("Enable or disable in-app notifications"), this);
    preview_ = new PushButton(localized(QStringLiteral("Preview")), this);
    preview_->setObjectName(QStringLiteral("previewButton"));
    preview_->setFont(Typography::font(12));
    auto* toastLine = new QWidget(this);
    auto* toastLayout = new QHBoxLayout(toastLine);
    toastLayout->setContentsMargins(0, 0, 0, 0);
    toastLayout->setSpacing(12);
    // The stretch factor gives the switch the spare width and so pushes the preview button to the
    // far edge.
    toastLayout->addWidget(toasts, 1);
    toastLayout->addWidget(preview_, 0, Qt::AlignVCenter);
    stack->addWidget(new SettingsSection(localized(QStringLiteral("Notifications")), toastLine, this));
    // The on or off state belongs to the manager, so it is not written to the defaults here. The
    // manager's `changed` signal leads to `refreshPreview`, which also covers a change made
    // elsewhere in the app.
    connect(toasts, &QAbstractButton::toggled, this, [this](bool on) { d_.toasts->setEnabled(on); });
    connect(d_.toasts, &CustomNotificationManager::changed, this, &AdvancedSettingsView::refreshPreview);
    connect(preview_, &QPushButton::clicked, this, [this] {
        if (!d_.toasts->isEnabled()) return;
        // The toast is queued, so it is shown from the event loop after the click has been
        // handled. The texts are translated now and carried by value; the queued call uses nothing
        // of this view, which may be gone by then. The guarded pointer turns null if the manager
        // is destroyed.
        QPointer<CustomNotificationManager> toasts(d_.toasts);
        QMetaObject::invokeMethod(
            d_.toasts,
            [toasts, title = localized(QStringLiteral("Test Notification")),
             body = localized(QStringLiteral("Notifications are working correctly."))] {
                if (toasts)
                    toasts->show(title, body,
                                 QStringLiteral("bell.fill"), std::nullopt, {}, 4.0);
            },
            Qt::QueuedConnection);
    });

    // Permissions.
    permissionsSection_ = new SettingsSection(
        localized(QStringLiteral("Permissions")),
        column(this, 8, {permissionLine(QStringLiteral("Microphone"), Type::microphone, this),
                         permissionLine(QStringLiteral("Accessibility"), Type::accessibility, this)}),
        this);
    // The same two permissions appear a second time in the Beep section. Both sets are registered
    // in `lines_` and are updated together.
    permissionsSection_->setObjectName(QStringLiteral("permissionsSection"));
    stack->addWidget(permissionsSection_);
    if (d_.permissions)
        connect(d_.permissions, &PermissionService::statusChanged, this, &AdvancedSettingsView::refreshPermissions);

    // Beep.
    QComboBox* beep = addMenu(kBeepKey, 150, {});
    beepPlay_ = playButton(this);
    beepPlay_->setObjectName(QStringLiteral("beepPlayButton"));
    beepPlay_->setToolTip(localized(QStringLiteral("Play selected sound")));
    QLabel* beepLabel = plain(localized(QStringLiteral("Notification Beep Sound:")), Typography::font(13),
                              AppColors::primaryText(), this);
    QWidget* beepLine = row(this, 8, {beepLabel, beep, beepPlay_});
    beepLine->setToolTip(localized(QStringLiteral("Choose the sound played when recording starts")));
    ToggleSwitch* playStop = addSwitch(kPlayStopKey, QStringLiteral("Play Stop Sound"),
                                         QStringLiteral("Play a sound when recording stops"), this);
    // Created empty, like the beep menu. `fillSounds` supplies the entries, first from `seed` and
    // again whenever the sound list may have changed.
    QComboBox* stop = addMenu(kStopKey, 150, {});
    stopPlay_ = playButton(this);
    stopPlay_->setObjectName(QStringLiteral("stopPlayButton"));
    // Set here because `refreshBeep` redraws only the beep button. This one does not change with
    // the chosen sound.
    stopPlay_->setIcon(SymbolIcons::icon(QStringLiteral("play.circle.fill"), 16, AppColors::blue()));
    stopPlay_->setToolTip(localized(QStringLiteral("Preview stop sound")));
    QLabel* stopLabel = plain(localized(QStringLiteral("Stop Sound:")), Typography::font(13), AppColors::primaryText(), this);
    stopRow_ = row(this, 8, {stopLabel, stop, stopPlay_});
    // One label column: the two sound menus start at the same place, whatever the language.
    const int labels = std::max(beepLabel->sizeHint().width(), stopLabel->sizeHint().width());
    beepLabel->setMinimumWidth(labels);
    stopLabel->setMinimumWidth(labels);
    ToggleSwitch* muted = addSwitch(kMutedBeepKey, QStringLiteral("Play even when the system volume is muted"),
                                      QStringLiteral("If enabled, the beep will play at 30% volume even if system volume is muted"),
                                      this);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    AppColors::setTextColor(divider, AppColors::separator());
    QLabel* headline = plain(localized(QStringLiteral("Permissions")), Typography::font(13, QFont::DemiBold), AppColors::primaryText(), this);
    beepPermissions_ = column(this, 12,
                              {divider, headline,
                               column(this, 8, {permissionLine(QStringLiteral("Microphone"), Type::microphone, this),
                                                permissionLine(QStringLiteral("Accessibility"), Type::accessibility, this)})});
    // A margin on the widget itself, added to the zero margins of the layout that `column` made: 8
    // points of air above the divider.
    beepPermissions_->setContentsMargins(0, 8, 0, 0);
    beepPermissions_->setObjectName(QStringLiteral("beepPermissions"));
    stack->addWidget(new SettingsSection(localized(QStringLiteral("Beep")),
                                         column(this, 12, {beepLine, playStop, stopRow_, muted, beepPermissions_}), this));
    connect(beep, &QComboBox::activated, this, [this, beep](int index) {
        const qint64 n = beep->itemData(index).toLongLong();
        // An empty optional equals no number, so with nothing stored even picking the default,
        // which the menu already shows, is written. The text menus with a fallback behave
        // differently there.
        if (d_.defaults->intValue(kBeepKey) == n) return;
        Log::line(QStringLiteral("🔔 Settings: Saving sound ID %1 to key '%2'").arg(n).arg(kBeepKey));
        d_.defaults->set(kBeepKey, n);
        d_.defaults->synchronize();
        // A -1 in the log means that no number could be read back.
        Log::line(QStringLiteral("🔔 Settings: Verified saved value = %1").arg(d_.defaults->intValue(kBeepKey).value_or(-1)));
        // Zero is the tag of "None": it is stored like any other choice, but there is nothing to
        // play.
        if (n != 0) {
            Log::line(QStringLiteral("🔔 Settings: Playing preview sound ID: %1").arg(n));
            playIfValid(n);
        }
        refreshBeep();
    });
    // Plays what the menu shows without storing anything. If the stored sound has no entry, the
    // menu has no current item, its data converts to 0 and the click does nothing.
    connect(beepPlay_, &QToolButton::clicked, this, [this, beep] {
        const qint64 n = beep->currentData().toLongLong();
        if (n == 0) return;
        Log::line(QStringLiteral("🔔 Preview sound ID: %1").arg(n));
        playIfValid(n);
    });
    // The refresh shows or hides the row with the stop sound, which is of use only while this
    // switch is on.
    connect(playStop, &QAbstractButton::toggled, this, [this](bool on) {
        d_.defaults->set(kPlayStopKey, on);
        refreshBeep();
    });
    // This menu offers no "None"; silence at the end of a recording is chosen with the Play Stop
    // Sound switch instead.
    connect(stop, &QComboBox::activated, this, [this, stop](int index) {
        const qint64 n = stop->itemData(index).toLongLong();
        if (d_.defaults->intValue(kStopKey) == n) return;
        d_.defaults->set(kStopKey, n);
        if (n != 0) playIfValid(n);
    });
    connect(stopPlay_, &QToolButton::clicked, this, [this, stop] {
        const qint64 n = stop->currentData().toLongLong();
        if (n != 0) playIfValid(n);
    });
    connect(muted, &QAbstractButton::toggled, this, [this](bool on) { d_.defaults->set(kMutedBeepKey, on); });
    stack->addStretch(1);

    if (d_.notifications)
        connect(d_.notifications, &NotificationCenter::posted, this, [this](const QString& name, const QVariant&) {
            // A hidden page can ignore the news, because `showEvent` fills the sound menus again
            // when the page appears.
            if (name != SystemSoundManager::kFinishedLoadingNotification || !isVisible()) return;
            Log::line(QStringLiteral("🔔 AdvancedSettingsView: Received system sounds loaded notification"));
            fillSounds();
        });
    // Last, since it reaches for the menus, switches, rows and permission lines created above.
    seed();
}

// Without a translation function the key itself is shown, which is readable English text.
QString AdvancedSettingsView::localized(const QString& text) const { return d_.localize ? d_.localize(text) : text; }

// Makes a menu and registers it under its key. An empty list is allowed for menus filled later.
// The caller connects the handler, and does so with `activated`, so that later selection by code
// is not taken for a user's choice.
QComboBox* AdvancedSettingsView::addMenu(const QString& key, int width, const QList<Entry>& entries) {
    auto* menu = new DropDown(this);
    menu->setObjectName(key);
    // At least the design's width, wider when an entry would not fit.
    menu->setMinimumWidth(width);
    // With a fixed policy the menu takes its size hint, but not less than the minimum width set
    // above.
    menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const Entry& entry : entries) {
        // A separator takes up an index like an entry does, so menu indexes stay equal to
        // positions in `entries`.
        if (!entry.tag.isValid())
            menu->insertSeparator(menu->count());
        else
            menu->addItem(localized(entry.text), entry.tag);
    }
    menus_.insert(key, menu);
    return menu;
}

// Gives null for a key that was never registered; the same goes for `switchFor`.
QComboBox* AdvancedSettingsView::menu(const QString& key) const { return menus_.value(key); }
ToggleSwitch* AdvancedSettingsView::switchFor(const QString& key) const { return switches_.value(key); }

// Chooses the entry whose tag equals `tag`, without emitting signals. Separators carry no data and
// are passed over by the validity test, yet they count in the index: in the visual style menu
// "rounded" is at 2, because "classic" is 0 and the separator 1. If two entries had the same tag,
// the later one would win.
void AdvancedSettingsView::selectTag(QComboBox* menu, const QVariant& tag) {
    const QSignalBlocker block(menu);
    int found = -1;
    for (int i = 0; i < menu->count(); ++i)
        if (menu->itemData(i).isValid() && menu->itemData(i) == tag) found = i;
    // A stored value no entry has stays stored; the menu then shows nothing as chosen.
    menu->setCurrentIndex(found);
}

// Loads the controls from their sources. The fallbacks are only displayed, not stored, so an
// untouched setting stays absent from the defaults.
void AdvancedSettingsView::seed() {
    const Defaults& d = *d_.defaults;
    selectTag(menus_.value(kTranscriptionKey), d.stringOr(kTranscriptionKey, QStringLiteral("function")));
    selectTag(menus_.value(kPositionKey), d.stringOr(kPositionKey, QStringLiteral("Top Center")));
    selectTag(menus_.value(kIconStyleKey), d.stringOr(kIconStyleKey, QStringLiteral("sine-wave")));
    selectTag(menus_.value(kStyleKey), d.stringOr(kStyleKey, QStringLiteral("classic")));
    selectTag(menus_.value(kMonochromeStyleKey), d.stringOr(kMonochromeStyleKey, QStringLiteral("metallic")));
    selectTag(menus_.value(kAnimationKey), d.stringOr(kAnimationKey, QStringLiteral("centerOut")));
    selectTag(menus_.value(kColorThemeKey), d.stringOr(kColorThemeKey, QStringLiteral("cyan")));
    selectTag(menus_.value(kProcessingColorKey), d.stringOr(kProcessingColorKey, QStringLiteral("amber")));
    // The login and notification switches take their state from the login items and the toast
    // manager, not from a stored flag, so they show what is in force.
    const QList<std::pair<QString, bool>> switches{
        {LoginItemManager::kDefaultsKey, d_.loginItems && d_.loginItems->isRegistered()},
        {kMuteKey, d.boolOr(kMuteKey, false)},
        {kFullscreenKey, d.boolOr(kFullscreenKey, true)},
        {kMonochromeKey, d.boolOr(kMonochromeKey, false)},
        {kToastsKey, d_.toasts->isEnabled()},
        {kPlayStopKey, d.boolOr(kPlayStopKey, true)},
        {kMutedBeepKey, d.boolOr(kMutedBeepKey, false)},
    };
    for (const auto& [key, on] : switches) {
        ToggleSwitch* s = switches_.value(key);
        // Keeps the `toggled` handlers out of it. On a first run the fullscreen switch goes to
        // true here; unblocked, that would store the fallback and post a notification as if the
        // user had changed it.
        const QSignalBlocker block(s);
        s->setChecked(on);
    }
    // The refreshes come after the loop because they read the switches: `fillSounds` ends in
    // `refreshBeep`, which looks at Play Stop Sound, and the recording indicator looks at
    // monochrome mode.
    fillSounds();
    refreshRecordingIndicator();
    refreshPreview();
    refreshPermissions();
}

void AdvancedSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. Only showings caused by the program itself refresh the page.
    if (event->spontaneous()) return;
    // Each showing: the position and the login entry as they are now, and the sounds.
    selectTag(menus_.value(kPositionKey), d_.defaults->stringOr(kPositionKey, QStringLiteral("Top Center")));
    if (ToggleSwitch* s = switches_.value(LoginItemManager::kDefaultsKey)) {
        const QSignalBlocker block(s);
        s->setChecked(d_.loginItems && d_.loginItems->isRegistered());
    }
    // No control on this page belongs to this key. The first showing stores true when nothing is
    // there; a stored false is left alone.
    if (!d_.defaults->containsStored(kCopyKey)) d_.defaults->set(kCopyKey, true);
    fillSounds();
}

void AdvancedSettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The play symbols are drawn in the text colour: redrawn when the palette changes.
    if (event->type() == QEvent::PaletteChange && stopPlay_) {
        stopPlay_->setIcon(SymbolIcons::icon(QStringLiteral("play.circle.fill"), 16, AppColors::blue()));
        // Redraws the beep button, whose colour depends on the chosen sound as well as on the
        // palette.
        refreshBeep();
    }
}

// Rebuilds both sound menus and selects from the stored ids, not from what was selected before. A
// stored id missing from a list that is still loading leaves the menu without a choice; once the
// list is complete, another call finds it. The store is not changed in the meantime.
void AdvancedSettingsView::fillSounds() {
    const QList<SystemSound> catalogue = d_.sounds ? d_.sounds() : QList<SystemSound>{};
    const QList<Entry> sounds = soundEntries(catalogue);
    const std::optional<qint64> beep = d_.defaults->intValue(kBeepKey);
    const std::optional<qint64> stop = d_.defaults->intValue(kStopKey);
    for (const auto& [key, fixed, stored] :
         {std::tuple{kBeepKey, QList<Entry>{{"Tink (Default)", qint64(kDefaultSound)}, {"None", qint64(0)}}, beep},
          std::tuple{kStopKey, QList<Entry>{{"Tink (Default)", qint64(kDefaultSound)}}, stop}}) {
        QComboBox* m = menus_.value(key);
        // Covers the clearing and refilling, which move the current index. `selectTag` sets a
        // blocker of its own on the same menu; when that one ends it restores the blocked state
        // rather than lifting it.
        const QSignalBlocker block(m);
        m->clear();
        for (const Entry& e : fixed) m->addItem(localized(e.text), e.tag);
        for (const Entry& e : sounds) m->addItem(e.text, e.tag);  // sound names verbatim
        // Only a missing value falls back to the default sound. A stored 0 is a value: in the beep
        // menu it selects "None".
        selectTag(m, stored.value_or(qint64(kDefaultSound)));
    }
    refreshBeep();
}

// The number comes from a menu tag as qint64, but a sound id is an unsigned 32-bit number. Without
// the range check the cast would wrap: 4294967296 would become 0 and a negative number would turn
// into a large id. Zero passes, so the callers turn it away beforehand.
void AdvancedSettingsView::playIfValid(qint64 number) {
    if (number < 0 || number > 0xFFFFFFFFLL || !d_.playSound) return;
    d_.playSound(quint32(number));
}

// Works from the menu's current item, so it must run after the selection has changed. With no
// current item the data converts to 0, and the button is greyed out just as for "None".
void AdvancedSettingsView::refreshBeep() {
    const qint64 beep = menus_.value(kBeepKey)->currentData().toLongLong();
    beepPlay_->setEnabled(beep != 0);
    beepPlay_->setIcon(SymbolIcons::icon(QStringLiteral("play.circle.fill"), 16,
                                         beep != 0 ? AppColors::blue() : AppColors::disabledText()));
    stopRow_->setVisible(switches_.value(kPlayStopKey)->isChecked());
}

// Two conditions are nested here: the advanced rows need a rounded style and the opened state, and
// the monochrome style row sits inside them and also needs its switch on. Changing to "classic"
// hides the rows but leaves `showAdvanced_` as it was, so they are open again on return to a
// rounded style.
void AdvancedSettingsView::refreshRecordingIndicator() {
    const bool rounded = d_.defaults->stringOr(kStyleKey, QStringLiteral("classic")).startsWith(QStringLiteral("rounded"));
    advanced_->setVisible(rounded);
    advanced_->setText(localized(showAdvanced_ ? QStringLiteral("Hide Advanced") : QStringLiteral("Advanced...")));
    advancedRows_->setVisible(rounded && showAdvanced_);
    monochromeStyleRow_->setVisible(switches_.value(kMonochromeKey)->isChecked());
}

void AdvancedSettingsView::refreshPreview() {
    const bool on = d_.toasts->isEnabled();
    if (ToggleSwitch* s = switches_.value(kToastsKey)) {
        // The switch is only following the manager; an unblocked change would call `setEnabled` on
        // it again.
        const QSignalBlocker block(s);
        s->setChecked(on);
    }
    // Off: the style's faded, disabled look.
    preview_->setEnabled(on);
}

// A permission missing from the table counts as not determined, and without a permission service
// the answer is false, so in doubt the sections stay visible.
bool AdvancedSettingsView::areAllPermissionsGranted() const {
    if (!d_.permissions) return false;
    const auto& table = d_.permissions->status();
    return table.value(Type::microphone, Status::notDetermined) == Status::authorized &&
           table.value(Type::accessibility, Status::notDetermined) == Status::authorized;
}

// Builds a line with an empty mark, text and button; `refreshPermissions` fills them in from the
// status. Calling it twice for the same type is fine and gives two independent lines.
QWidget* AdvancedSettingsView::permissionLine(const QString& title, Type type, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("permissionLine"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(plain(localized(title), Typography::font(13), AppColors::primaryText(), line));
    layout->addStretch(1);
    auto* mark = new QLabel(line);
    // A fixed size keeps the line from shifting when the symbol changes.
    mark->setFixedSize(16, 16);
    layout->addWidget(mark);
    QLabel* text = plain(QString(), Typography::font(11), AppColors::secondaryText(), line);
    layout->addWidget(text);
    auto* button = new QPushButton(line);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Typography::font(11));
    AppColors::setTextColor(button, AppColors::blueText());
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; background: transparent; }"));
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, type] {
        if (!d_.permissions) return;
        // The status is read at the click, not when the line was built, as it may have changed
        // since. After a denial or restriction the button leads to the system settings; otherwise
        // the permission is requested. This matches the button's two labels, "Open Settings" and
        // "Allow".
        const Status status = d_.permissions->status().value(type, Status::notDetermined);
        if (status == Status::denied || status == Status::restricted)
            d_.permissions->openSystemSettings(type);
        else
            d_.permissions->requestPermission(type);
    });
    // Without this entry the line would keep its empty mark and label, since the refresh goes
    // through `lines_` alone.
    lines_.append({type, line, mark, text, button});
    return line;
}

// Returns the lines in the order they were built: for each of the two types, the one in the
// Permissions section comes before the one under Beep.
QList<QWidget*> AdvancedSettingsView::permissionLines(Type type) const {
    QList<QWidget*> out;
    for (const Line& l : lines_)
        if (l.type == type) out << l.line;
    return out;
}

// With both permissions granted, the section and the block under Beep disappear. The lines are
// updated even while hidden, so they are right if a permission is withdrawn and they come back.
void AdvancedSettingsView::refreshPermissions() {
    const bool all = areAllPermissionsGranted();
    permissionsSection_->setVisible(!all);
    beepPermissions_->setVisible(!all);
    for (const Line& l : lines_) {
        const Status status =
            d_.permissions ? d_.permissions->status().value(l.type, Status::notDetermined) : Status::notDetermined;
        QString symbol;
        QColor color;
        QString text;
        QString button;
        switch (status) {
        case Status::authorized:
            symbol = QStringLiteral("checkmark.circle.fill");
            color = AppColors::green();
            text = localized(QStringLiteral("Granted"));
            break;
        // Leaves the symbol and the button label empty, which below means the ring mark and no
        // button: there is nothing to press while the answer is pending.
        case Status::checking: text = localized(QStringLiteral("Checking...")); break;
        case Status::denied:
        case Status::restricted:
            symbol = QStringLiteral("xmark.circle.fill");
            color = AppColors::red();
            button = localized(QStringLiteral("Open Settings"));
            break;
        case Status::notDetermined:
            symbol = QStringLiteral("questionmark.circle.fill");
            color = AppColors::orange();
            button = localized(QStringLiteral("Allow"));
            break;
        }
        // The object name follows the state, so the mark shown can be told without looking at its
        // pixels.
        l.mark->setObjectName(symbol.isEmpty() ? QStringLiteral("progress") : symbol);
        l.mark->setPixmap(symbol.isEmpty() ? ringMark(14) : SymbolIcons::icon(symbol, 14, color).pixmap(14, 14));
        l.text->setText(text);
        // Empty parts are hidden so that they take no room: a granted line shows a mark and text,
        // a denied one a mark and a button.
        l.text->setVisible(!text.isEmpty());
        l.button->setText(button);
        l.button->setVisible(!button.isEmpty());
    }
}
