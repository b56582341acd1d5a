/*
 * Builds a column of symbol, texts and two buttons bound to one permission type, and keeps the
 * check button in step with the service. A press only calls the service; what the user sees
 * changes when statusChanged arrives for the same type and refresh() reads the status map again
 * through isChecking(). The gate stores no checking flag of its own, so the service's map stays
 * the single source for the button, its text and the spinner.
 */
#include "settings/SettingsPermissionGate.h"

#include "actions/ActionButtons.h"
#include "app/LocalizationService.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "notify/PermissionRow.h"
#include "platform/Log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The service is held by reference and used by later clicks, so it must outlive the gate. `texts`
// is moved from in the initialiser list, which is why the body reads `texts_` throughout.
SettingsPermissionGate::SettingsPermissionGate(PermissionService& service, PermissionService::PermissionType type,
                                               Texts texts, QWidget* parent)
    : QWidget(parent), service_(service), type_(type), texts_(std::move(texts)) {
    setObjectName(QStringLiteral("permissionGate"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 40, 0, 40);
    column->setSpacing(20);
    column->addWidget(PermissionLook::symbolView(texts_.symbol, texts_.symbolColor, 64, this), 0, Qt::AlignHCenter);

    auto* words = new QVBoxLayout();
    words->setSpacing(8);
    QLabel* title = WindowParts::textLabel(texts_.title, Typography::font(15, QFont::DemiBold), AppColors::primaryText(),
                                           this);
    title->setObjectName(QStringLiteral("gateTitle"));
    words->addWidget(title);
    QLabel* description = WindowParts::textLabel(texts_.description, Typography::font(13), AppColors::secondaryText(),
                                                 this);
    description->setObjectName(QStringLiteral("gateDescription"));
    words->addWidget(description);
    column->addLayout(words);

    const PermissionButton::Look openLook{AppColors::buttonFill(AppColors::blue()), AppColors::onAccent(), QColor(), 10,
                                          24, 12, Typography::font(16, QFont::Medium), QStringLiteral("gear"), false};
    open_ = new PermissionButton(LocalizationService::shared().localizedString(QStringLiteral("Open Settings")), openLook, this);
    open_->setObjectName(QStringLiteral("openSettings"));
    open_->setToolTip(texts_.openTooltip);
    column->addWidget(open_, 0, Qt::AlignHCenter);

    auto* checkLine = new QHBoxLayout();
    checkLine->setSpacing(8);
    checkLine->addStretch(1);
    spinner_ = new SpinnerMark(16, AppColors::secondaryText(), this);
    spinner_->setObjectName(QStringLiteral("checkingSpinner"));
    checkLine->addWidget(spinner_);
    QColor outline = AppColors::secondaryText();
    outline.setAlphaF(0.3);
    // refresh() sets these same look values again at the end of the constructor, so a change made
    // only here would not last.
    const PermissionButton::Look checkLook{QColor(Qt::transparent), AppColors::secondaryText(), outline, 8, 16, 8,
                                           Typography::font(14), QStringLiteral("arrow.clockwise"), false};
    check_ = new PermissionButton(texts_.checkText, checkLook, this);
    check_->setObjectName(QStringLiteral("checkPermission"));
    check_->setToolTip(texts_.checkTooltip);
    checkLine->addWidget(check_);
    checkLine->addStretch(1);
    column->addLayout(checkLine);

    connect(open_, &QAbstractButton::clicked, this, [this] { service_.openSystemSettings(type_); });
    connect(check_, &QAbstractButton::clicked, this, [this] {
        Log::line(QStringLiteral("🔄 Checking ") + PermissionService::displayName(type_) +
                  QStringLiteral(" permission from the settings"));
        // The gate follows what the service publishes, not this answer.
        service_.requestPermission(type_);
    });
    // The signal names the type that changed, and other types are ignored. With `this` as context
    // the connection ends with the gate, even if the service lives on.
    connect(&service_, &PermissionService::statusChanged, this, [this](PermissionService::PermissionType changed) {
        if (changed == type_) refresh();
    });
    // Picks up a status that was already `checking` before the gate connected. It has to come
    // after check_ and spinner_ are created, as it uses both.
    refresh();
}

QAbstractButton* SettingsPermissionGate::openButton() const { return open_; }
QAbstractButton* SettingsPermissionGate::checkButton() const { return check_; }

bool SettingsPermissionGate::isChecking() const {
    // Only an answer still coming disables the button. "Not determined" here means never
    // asked, and asking is what the button is for.
    const auto entry = service_.status().constFind(type_);
    // A type with no entry in the map counts as not checking, so its button can be pressed.
    return entry != service_.status().constEnd() && *entry == PermissionService::PermissionStatus::checking;
}

void SettingsPermissionGate::refresh() {
    // Read once, so that the enabled state, spinner, text and symbol of one refresh all agree.
    const bool checking = isChecking();
    check_->setEnabled(!checking);
    spinner_->setVisible(checking);
    QColor outline = AppColors::secondaryText();
    outline.setAlphaF(0.3);
    // With an empty checkingText the button keeps checkText during the check, and only the spinner
    // and the disabled state show that one is running.
    check_->setText(checking && !texts_.checkingText.isEmpty() ? texts_.checkingText : texts_.checkText);
    // The arrow is left out while the spinner beside the button is visible, so the two do not show
    // together.
    check_->setLook({QColor(Qt::transparent), AppColors::secondaryText(), outline, 8, 16, 8, Typography::font(14),
                     checking ? QString() : QStringLiteral("arrow.clockwise"), false});
}
