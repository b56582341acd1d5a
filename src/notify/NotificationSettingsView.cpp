/*
 * Builds the settings pane for notifications and keeps it in step with two stores: the toast
 * manager holds the master state, position and style, and Defaults holds the sound and the switch
 * of each kind. A change by the user is written to its store at once, with no save step. In the
 * other direction, refresh copies both stores into the controls, at the end of construction and
 * when a store reports a change that matters here. It does so without triggering the handlers that
 * write, so the two directions do not chase each other.
 */
#include "notify/NotificationSettingsView.h"

#include "app/LocalizationService.h"
#include "model/DropDown.h"
#include "model/PushButton.h"
#include "model/ToggleSwitch.h"
#include "model/WindowParts.h"
#include "notify/CheckboxToggle.h"
#include "notify/CustomNotificationManager.h"
#include "notify/NotificationSwitches.h"
#include "notify/PermissionRow.h"
#include "platform/Defaults.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
using Position = CustomNotificationManager::NotificationPosition;
using Style = CustomNotificationManager::NotificationStyle;
// A menu row is an index into these lists: the constructor fills the menus in this order, and the
// handlers and refresh convert through the same lists. Row 2 of the position menu, counting from
// 0, is bottomRight in both directions, so reordering a list moves its rows without breaking the
// link.
const QList<Position> kPositions{Position::topRight, Position::topLeft, Position::bottomRight, Position::bottomLeft};
const QList<Style> kStyles{Style::compact, Style::large};

// A card in the shared look (the base at half opacity, radius 8), 12 inside.
class Card : public WindowParts::Card {
public:
    // setLayout moves the widgets already in `content` under this card, so they can be created
    // with another parent first.
    Card(QLayout* content, QWidget* parent) : WindowParts::Card(parent) {
        const int m = WindowParts::kCardPadding;
        content->setContentsMargins(m, m, m, m);
        setLayout(content);
    }
};

QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

// PlainText keeps Qt from reading tags in a translated string as markup. The colour goes into
// WindowText, the palette role a QLabel draws its text with.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}
}  // namespace

// One entry for each checkbox, in display order. The label is also the key for the translation,
// and the switch key becomes the checkbox's object name, so no two entries may share a key.
const QList<NotificationSettingsView::Kind>& NotificationSettingsView::kinds() {
    static const QList<Kind> table{
        {"Transcription Complete", NotificationSwitches::kTranscript},
        {"Smart Dictation (Processing)", NotificationSwitches::kProcessing},
        {"Action Executed", NotificationSwitches::kAction},
        {"Translation Complete", NotificationSwitches::kTranslation},
        {"Screen Intelligence", NotificationSwitches::kScreenIntelligence},
    };
    return table;
}

// Null arguments fall back to the shared objects, so the rest of the class uses both pointers
// without a check.
NotificationSettingsView::NotificationSettingsView(CustomNotificationManager* toasts, Defaults* defaults,
                                                   QWidget* parent)
    : QWidget(parent),
      toasts_(toasts ? toasts : &CustomNotificationManager::shared()),
      defaults_(defaults ? defaults : &Defaults::shared()) {
    setObjectName(QStringLiteral("NotificationSettingsView"));
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(0);

    auto* masterRow = new QHBoxLayout();
    auto* masterTexts = new QVBoxLayout();
    masterTexts->setSpacing(4);
    masterTexts->addWidget(label(tr_(QStringLiteral("Enable Notifications")), PermissionLook::font(13, QFont::DemiBold),
                                 PermissionLook::primaryText(), this));
    masterTexts->addWidget(label(tr_(QStringLiteral("Use high-performance custom notifications")), PermissionLook::font(11),
                                 PermissionLook::secondaryText(), this));
    masterRow->addLayout(masterTexts);
    masterRow->addStretch(1);
    auto* master = new ToggleSwitch({}, this);
    master->setAccessibleName(tr_(QStringLiteral("Enable Notifications")));
    master->setTint(PermissionLook::blue());
    master_ = master;
    master_->setObjectName(QStringLiteral("masterSwitch"));
    masterRow->addWidget(master_, 0, Qt::AlignVCenter);
    form->addLayout(masterRow);
    form->addSpacing(8 + 12);

    // The controls below the master switch sit in this one widget, so refresh can hide them
    // together with a single call.
    details_ = new QWidget(this);
    auto* sections = new QVBoxLayout(details_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(8);
    const QFont headerFont = PermissionLook::font(12);
    sections->addWidget(label(tr_(QStringLiteral("Appearance & Sound")), headerFont, PermissionLook::secondaryText(), details_));
    auto* appearance = new QVBoxLayout();
    appearance->setSpacing(12);
    auto menuRow = [&](const QString& text, QComboBox* menu) {
        auto* row = new QHBoxLayout();
        row->addWidget(label(text, PermissionLook::font(13), PermissionLook::primaryText(), details_));
        row->addStretch(1);
        menu->setFixedWidth(140);
        row->addWidget(menu);
        appearance->addLayout(row);
    };
    position_ = new DropDown(details_);
    for (Position p : kPositions) position_->addItem(tr_(CustomNotificationManager::rawValue(p)));
    menuRow(tr_(QStringLiteral("Position")), position_);
    style_ = new DropDown(details_);
    for (Style s : kStyles) style_->addItem(tr_(CustomNotificationManager::rawValue(s)));
    menuRow(tr_(QStringLiteral("Style")), style_);
    sound_ = new CheckboxToggle(tr_(QStringLiteral("Play Sound")), details_);
    appearance->addWidget(sound_);
    sections->addWidget(new Card(appearance, details_));
    sections->addSpacing(12);

    sections->addWidget(label(tr_(QStringLiteral("Notify me when...")), headerFont, PermissionLook::secondaryText(), details_));
    auto* kindsBox = new QVBoxLayout();
    kindsBox->setSpacing(10);
    for (const Kind& kind : kinds()) {
        auto* toggle = new CheckboxToggle(tr_(QString::fromUtf8(kind.label)), details_);
        // The object name links a stored key to its checkbox: kindToggle searches by it, and
        // refresh reads the switch through it. Any other name here would break both.
        toggle->setObjectName(kind.key);
        const QString key = kind.key;
        // Connected before the first refresh, so it is the signal blocker in refresh that keeps
        // the loaded values from being written back.
        connect(toggle, &QAbstractButton::toggled, this, [this, key](bool on) { defaults_->set(key, on); });
        toggles_ << toggle;
        kindsBox->addWidget(toggle);
    }
    sections->addWidget(new Card(kindsBox, details_));
    sections->addSpacing(8 + 12);
    auto* testRow = new QHBoxLayout();
    testRow->addStretch(1);
    test_ = new PushButton(tr_(QStringLiteral("Test Notification")), details_);
    testRow->addWidget(test_);
    testRow->addStretch(1);
    sections->addLayout(testRow);
    form->addWidget(details_);
    form->addStretch(1);

    // Has to wait until the controls exist, since it sets the master switch, both menus, the sound
    // and the kinds.
    refresh();
    // Whoever changes what the pane shows (another pane, a restore, a worker), the
    // pane shows it: the manager's preferences and the store's keys.
    connect(toasts_, &CustomNotificationManager::changed, this, &NotificationSettingsView::refresh);
    // kindToggle returns null for a key that has no checkbox here, so changes to unrelated
    // settings cause no refresh.
    connect(defaults_, &Defaults::valueChanged, this, [this](const QString& key) {
        if (key == NotificationSwitches::kSound || kindToggle(key)) refresh();
    });
    connect(master_, &QAbstractButton::toggled, this, [this](bool on) {
        toasts_->setEnabled(on);
        // Shows or hides the details right away, without relying on the manager to report the
        // change.
        refresh();
    });
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex. That is
    // why refresh can set both menus without blocking their signals.
    connect(position_, &QComboBox::activated, this, [this](int i) { toasts_->setPosition(kPositions.value(i)); });
    connect(style_, &QComboBox::activated, this, [this](int i) { toasts_->setStyle(kStyles.value(i)); });
    connect(sound_, &QAbstractButton::toggled, this,
            [this](bool on) { defaults_->set(NotificationSwitches::kSound, on); });
    connect(test_, &QPushButton::clicked, this, [this] {
        // Goes straight to the toast manager, so the switches of the single kinds play no part in
        // the test. It passes no button and an empty action.
        toasts_->show(tr_(kTestTitle), tr_(kTestMessage), std::nullopt, std::nullopt, {}, 4.0);
    });
}

CheckboxToggle* NotificationSettingsView::kindToggle(const QString& key) const {
    for (CheckboxToggle* toggle : toggles_)
        if (toggle->objectName() == key) return toggle;
    return nullptr;
}

void NotificationSettingsView::refresh() {
    // Shown values come from the stores; setting them writes nothing back.
    const QSignalBlocker blockMaster(master_);
    master_->setChecked(toasts_->isEnabled());
    details_->setVisible(toasts_->isEnabled());
    // A position missing from the list gives index -1, which leaves the menu with nothing
    // selected; the style menu works the same way.
    position_->setCurrentIndex(int(kPositions.indexOf(toasts_->position())));
    style_->setCurrentIndex(int(kStyles.indexOf(toasts_->style())));
    const QSignalBlocker blockSound(sound_);
    sound_->setChecked(NotificationSwitches::isOn(*defaults_, NotificationSwitches::kSound));
    for (CheckboxToggle* toggle : toggles_) {
        // A fresh blocker for each checkbox, released at the end of its turn, so a later click by
        // the user is written to the store again.
        const QSignalBlocker block(toggle);
        toggle->setChecked(NotificationSwitches::isOn(*defaults_, toggle->objectName()));
    }
}
