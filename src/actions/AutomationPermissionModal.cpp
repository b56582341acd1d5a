/*
 * Builds a fixed-size dialog and drives it from its buttons, a repeating timed check and the
 * status changes forwarded to statusChanged(). What it shows follows the published status, which
 * rebuild() reads afresh to choose between the request and the settings variant. scheduleCheck()
 * arms a single timer shot, and the check it starts arms the next one when done. An authorized
 * result, from the request or from statusChanged(), ends in granted(), where closing_ keeps the
 * grant from being reported twice. Callbacks that can arrive late hold a QPointer and do nothing
 * once the dialog is gone.
 */
#include "actions/AutomationPermissionModal.h"

#include "actions/ActionPainting.h"
#include "app/SheetWindow.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ActionPainting;

namespace {
// The rounded backdrop of the instructions. It paints only the tint, and the labels are child
// widgets drawn over it.
class TintedBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(systemPurple(), 0.05));
        p.drawRoundedRect(rect(), 12, 12);
    }
};
}  // namespace

// The operations capture a QPointer rather than the reference, so they can still be called after
// the service is destroyed. The clock is a plain pointer and has to outlive the dialog, whose
// destructor still uses it.
AutomationPermissionModal::Dependencies AutomationPermissionModal::from(PermissionService& service, Clock* clock) {
    using Type = PermissionService::PermissionType;
    Dependencies d;
    QPointer<PermissionService> s(&service);
    d.status = [s]() -> std::optional<Status> {
        if (!s) return std::nullopt;
        const auto it = s->status().find(Type::automation);
        // A type without an entry gives no status, which is not the same as denied and so leads to
        // the "Allow" variant.
        if (it == s->status().end()) return std::nullopt;
        return it.value();
    };
    d.request = [s](std::function<void(Status)> done) {
        if (s) s->requestPermission(Type::automation, std::move(done));
    };
    d.check = [s](std::function<void()> done) {
        if (s) s->checkStatus(Type::automation, std::move(done));
    };
    d.openSettings = [s] {
        if (s) s->openSystemSettings(Type::automation);
    };
    d.clock = clock;
    return d;
}

AutomationPermissionModal::AutomationPermissionModal(Dependencies dependencies, std::function<void()> onGranted,
                                                     QWidget* parent)
    : QDialog(parent), d_(std::move(dependencies)), onGranted_(std::move(onGranted)) {
    setObjectName(QStringLiteral("automationPermissionModal"));
    SheetWindow::apply(this, QStringLiteral("Automation Permission Required"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(18);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    // The program asks for the permission, so it shows its own icon.
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("automationIcon"));
    symbol->setPixmap(SymbolIcons::programIcon().pixmap(QSize(40, 40), devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(plainLabel(QStringLiteral("Automation Permission Required"), uiFont(17, QFont::Bold),
                                 AppColors::primaryText(), this));
    titles->addWidget(plainLabel(QStringLiteral("To detect app context and run actions"), uiFont(13),
                                 AppColors::secondaryText(), this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    instructions_ = new TintedBox(this);
    instructionLayout_ = new QVBoxLayout(instructions_);
    instructionLayout_->setContentsMargins(16, 16, 16, 16);
    instructionLayout_->setSpacing(8);
    column->addWidget(instructions_);

    statusLine_ = plainLabel(QString(), uiFont(10), AppColors::secondaryText(), this);
    statusLine_->setObjectName(QStringLiteral("automationStatusLine"));
    column->addWidget(statusLine_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(16);
    notNowButton_ = new QPushButton(QStringLiteral("Not Now"), this);
    notNowButton_->setFlat(true);
    // Push buttons in a dialog are auto-default, so without this the Return key could dismiss the
    // dialog through "Not Now".
    notNowButton_->setAutoDefault(false);
    connect(notNowButton_, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(notNowButton_);
    buttons->addStretch(1);
    actionButton_ = new QPushButton(this);
    actionButton_->setObjectName(QStringLiteral("automationActionButton"));
    actionButton_->setFont(uiFont(13, QFont::Medium));
    actionButton_->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border-radius: 8px; padding: 10px 20px; }"
        "QPushButton:disabled { background: rgba(175,82,222,0.45); }").arg(AppColors::buttonFill(AppColors::purple()).name()));
    // The variant is decided again at the click from the current status, not from the text last
    // put on the button.
    connect(actionButton_, &QAbstractButton::clicked, this, [this] {
        if (showsDeniedVariant()) {
            if (d_.openSettings) d_.openSettings();
            isMonitoring_ = true;  // the loop already running carries on
            rebuild();
            return;
        }
        // Only one request can be open at a time; rebuild() also disables the button while the
        // flag is set.
        if (isRequesting_ || !d_.request) return;
        isRequesting_ = true;
        rebuild();
        QPointer<AutomationPermissionModal> self(this);
        // The flag is cleared before rebuild(), which would otherwise leave the button disabled.
        // After any result but authorized, the variant shown comes from the published status, not
        // from this result.
        d_.request([self](Status result) {
            if (!self) return;
            self->isRequesting_ = false;
            if (result == Status::authorized) self->granted();
            else self->rebuild();
        });
    });
    buttons->addWidget(actionButton_);
    column->addLayout(buttons);

    // Runs for accept and reject alike. Cancelling the timer is not enough when a check is still
    // under way: its completion calls scheduleCheck(), which returns because isMonitoring_ is
    // false.
    connect(this, &QDialog::finished, this, [this] {
        // Disappearing ends the once-a-second check.
        isMonitoring_ = false;
        if (d_.clock) d_.clock->cancel(checkTimer_);
        checkTimer_ = Clock::kNoTimer;
    });
    // Monitoring starts before the first rebuild() so that the status line already reads "Waiting
    // for permission..." when the dialog appears.
    startMonitoring();
    rebuild();
}

// Covers a dialog destroyed without being finished, where the handler that cancels the timer has
// not run.
AutomationPermissionModal::~AutomationPermissionModal() {
    if (d_.clock) d_.clock->cancel(checkTimer_);
}

// Comparing an empty optional with a value gives false, so an unknown status counts as not denied.
bool AutomationPermissionModal::showsDeniedVariant() const {
    return d_.status && d_.status() == Status::denied;
}

// Does nothing while a shot is pending, so a repeated call does not start a second chain of
// checks.
void AutomationPermissionModal::startMonitoring() {
    if (isMonitoring_ && checkTimer_ != Clock::kNoTimer) return;
    isMonitoring_ = true;
    scheduleCheck();
}

// Arms one shot, not a repeating timer. The conditions are tested here and again when it fires,
// since the dialog may have begun closing in between.
void AutomationPermissionModal::scheduleCheck() {
    if (!d_.clock || !isMonitoring_ || closing_) return;
    checkTimer_ = d_.clock->singleShot(kCheckIntervalMs, this, [this] {
        // The shot is spent, so its id is dropped before anything else can try to cancel it.
        checkTimer_ = Clock::kNoTimer;
        if (!isMonitoring_ || closing_) return;
        if (!d_.check) return scheduleCheck();
        QPointer<AutomationPermissionModal> self(this);
        // The next shot waits for this check to finish, so the checks of one chain never overlap.
        // A check that takes 300 ms puts the next one about 1300 ms after it began. The result is
        // not read here; it comes through statusChanged().
        d_.check([self] {
            if (self) self->scheduleCheck();
        });
    });
}

void AutomationPermissionModal::statusChanged() {
    if (d_.status && d_.status() == Status::authorized) granted();
    else rebuild();
}

// Both the request's answer and statusChanged() can report the same grant. closing_ is set before
// onGranted_ runs, so a call that leads back here returns at once and the pending checks stop
// renewing themselves.
void AutomationPermissionModal::granted() {
    if (closing_) return;
    closing_ = true;
    if (onGranted_) onGranted_();
    accept();
}

// Empties the instruction box and fills it for the current variant, then brings the button and
// status line into step. Call it after changing isRequesting_ or isMonitoring_, as nothing else
// refreshes what they control.
void AutomationPermissionModal::rebuild() {
    while (QLayoutItem* item = instructionLayout_->takeAt(0)) {
        // Taking an item out of a layout leaves its widget alive under the parent, so the widget
        // has to be removed separately. deleteLater() puts that off until control is back in the
        // event loop.
        if (QWidget* w = item->widget()) w->deleteLater();
        if (QLayout* l = item->layout()) {
            // The numbered steps are nested rows, and deleting a row would leave its labels
            // behind. It is emptied first; for a row, the item deleted below is the layout itself.
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    if (showsDeniedVariant()) {
        instructionLayout_->addWidget(plainLabel(QStringLiteral("Permission was previously denied. To enable:"),
                                                 uiFont(13, QFont::DemiBold), AppColors::primaryText(), instructions_));
        const QStringList steps = {QStringLiteral("Click 'Open Settings' below"), QStringLiteral("Find 'Wispertail' in the list"),
                                   QStringLiteral("Toggle it ON")};
        for (int i = 0; i < steps.size(); ++i) {
            auto* row = new QHBoxLayout();
            row->setSpacing(12);
            QLabel* number = plainLabel(QString::number(i + 1) + QLatin1Char('.'), uiFont(12, QFont::Medium), systemPurple(),
                                        instructions_);
            number->setFixedWidth(20);
            number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            row->addWidget(number, 0, Qt::AlignTop);
            row->addWidget(plainLabel(steps.at(i), uiFont(12), AppColors::primaryText(), instructions_), 1, Qt::AlignTop);
            instructionLayout_->addLayout(row);
        }
        actionButton_->setText(QStringLiteral("Open Settings"));
        actionButton_->setIcon(QIcon(symbolPixmap(QStringLiteral("gear"), 14, Qt::white)));
        actionButton_->setEnabled(true);
    } else {
        instructionLayout_->addWidget(plainLabel(QStringLiteral("Click 'Allow' to grant permission"),
                                                 uiFont(13, QFont::DemiBold), AppColors::primaryText(), instructions_));
        QLabel* hint = plainLabel(QStringLiteral("A system dialog will appear asking for Automation access."), uiFont(13),
                                  AppColors::secondaryText(), instructions_);
        hint->setWordWrap(true);
        instructionLayout_->addWidget(hint);
        actionButton_->setText(QStringLiteral("Allow"));
        actionButton_->setIcon(QIcon(symbolPixmap(QStringLiteral("checkmark.circle"), 14, Qt::white)));
        actionButton_->setEnabled(!isRequesting_);
    }
    // A request in progress takes precedence over monitoring, since both flags are usually set at
    // that moment.
    statusLine_->setText(isRequesting_   ? QStringLiteral("Requesting permission...")
                         : isMonitoring_ ? QStringLiteral("Waiting for permission...")
                                         : QString());
}
