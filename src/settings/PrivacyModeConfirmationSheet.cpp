/*
 * Asks the user to confirm turning privacy mode on or off, in a window-modal dialog whose texts
 * depend on the direction. It changes no setting itself: the caller passes one callback for each
 * answer. The buttons, Escape and closing the window all end in accept() or reject(), which run
 * the matching callback and then let QDialog close. Both share the answered_ flag, so one dialog
 * reports at most one answer.
 */
#include "settings/PrivacyModeConfirmationSheet.h"

#include "app/LocalizationService.h"
#include "app/SheetWindow.h"
#include "model/DesignTokens.h"
#include "settings/AccountPaneParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace AccountPaneParts;

// The label has the stretch, so it gets the width the icon leaves, and the icon stays centred
// beside a label of several lines.
PrivacyFeatureItem::PrivacyFeatureItem(const QString& icon, const QString& label, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new Symbol(icon, 12, AppColors::secondaryText(), this, 16), 0, Qt::AlignVCenter);
    row->addWidget(text(label, Typography::font(12), AppColors::primaryText(), this, true), 1);
}

namespace {
// Looks the key up in the LocalizationService, not in Qt's translators as QObject::tr would.
QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

// The wording for one direction. Each item pairs a symbol name with a label that is already
// localized, in display order.
struct Texts {
    QString title, lead, confirm;
    QList<QPair<QString, QString>> items;
};

// The braces fill Texts by position: title, lead, confirm, items. The first three are all strings,
// so swapping two of them would still compile and show the wrong text. The item counts may differ,
// four for enabling and three for disabling, because the dialog loops over whatever it gets.
Texts textsFor(bool enabling) {
    if (enabling)
        return {tr_(QStringLiteral("Enable Privacy Mode?")),
                tr_(QStringLiteral("Privacy Mode ensures maximum data protection:")),
                tr_(QStringLiteral("Enable Privacy Mode")),
                {{QStringLiteral("mic.slash"), tr_(QStringLiteral("No audio recordings saved"))},
                 {QStringLiteral("doc.text"), tr_(QStringLiteral("No transcription history stored"))},
                 {QStringLiteral("magnifyingglass"), tr_(QStringLiteral("Transcriptions not searchable"))},
                 {QStringLiteral("number.circle"), tr_(QStringLiteral("Only word count tracked for billing"))}}};
    return {tr_(QStringLiteral("Disable Privacy Mode?")),
            tr_(QStringLiteral("Standard Mode will restore data saving:")),
            tr_(QStringLiteral("Disable Privacy Mode")),
            {{QStringLiteral("mic"), tr_(QStringLiteral("Audio temporarily cached for processing"))},
             {QStringLiteral("doc.text"), tr_(QStringLiteral("Transcriptions saved to history"))},
             {QStringLiteral("magnifyingglass"), tr_(QStringLiteral("History searchable and accessible"))}}};
}
}  // namespace

PrivacyModeConfirmationSheet::PrivacyModeConfirmationSheet(bool isEnabling, std::function<void()> onConfirm,
                                                           std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), isEnabling_(isEnabling), onConfirm_(std::move(onConfirm)), onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("PrivacyModeConfirmationSheet"));
    const Texts t = textsFor(isEnabling);
    SheetWindow::apply(this, t.title);
    // Blocks the parent window while the question is open. Qt ignores a change of modality on a
    // visible window, so this belongs before the dialog is shown.
    setWindowModality(Qt::WindowModal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    header->addWidget(new Symbol(QStringLiteral("lock.shield"), 48, AppColors::primaryText(), this), 0,
                      Qt::AlignHCenter);
    QLabel* title = text(t.title, Typography::font(22, Typography::FontWeight::semibold), AppColors::primaryText(), this);
    title->setAlignment(Qt::AlignHCenter);
    header->addWidget(title);
    column->addLayout(header);

    auto* boxContent = new QVBoxLayout;
    boxContent->setContentsMargins(12, 12, 12, 12);
    boxContent->setSpacing(10);
    boxContent->addWidget(text(t.lead, Typography::font(13, Typography::FontWeight::semibold), AppColors::primaryText(),
                               this, true));
    auto* items = new QVBoxLayout;
    items->setSpacing(8);
    for (const auto& [icon, label] : t.items) items->addWidget(new PrivacyFeatureItem(icon, label, this));
    boxContent->addLayout(items);
    auto* box = new TintedBox(boxContent, this);
    box->setControlLook(Qt::transparent, 0, 8);
    column->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    cancel_ = new QPushButton(tr_(QStringLiteral("Cancel")), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // Keeps Cancel from becoming the default button when it gets the focus, so Return stays with
    // the confirm button.
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(t.confirm, this);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    confirm_->setDefault(true);
    // The prominent button: white on the accent fill.
    confirm_->setFont(Typography::font(13, Typography::FontWeight::medium));
    // darker(115) divides the brightness by 1.15, so a value of 230 drops to 200 while the button
    // is pressed.
    confirm_->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; "
                                           "border-radius: 6px; padding: 6px 14px; }"
                                           "QPushButton:pressed { background-color: %3; }")
                                .arg(AppColors::buttonFill(AppColors::blue()).name(),
                                     AppColors::onAccent().name(),
                                     AppColors::buttonFill(AppColors::blue()).darker(115).name()));
    cancel_->setFont(Typography::font(13));
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    // Both slots are virtual, so the clicks reach the overrides below and with them the callbacks.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);

    // 400 wide; as tall as the wrapped texts need.
    setFixedWidth(kWidth);
    // Measured last, when all the texts are in the layout: the height is fixed, so anything added
    // later would not enlarge the dialog.
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(kWidth) : column->totalSizeHint().height());
}

// The callback runs before QDialog::accept(), while the dialog is still open, and must not delete
// it, since the base call still needs the object. An empty callback is skipped and the dialog
// closes all the same.
void PrivacyModeConfirmationSheet::accept() {
    if (!answered_) {
        answered_ = true;
        if (onConfirm_) onConfirm_();
    }
    QDialog::accept();
}

void PrivacyModeConfirmationSheet::reject() {
    // Escape and the window manager's close both come here.
    if (!answered_) {
        // Set before the callback runs, so a callback that closes the dialog again comes back here
        // without being called twice. After a confirmation the flag is already set, and a later
        // reject() does not report a cancel.
        answered_ = true;
        if (onCancel_) onCancel_();
    }
    QDialog::reject();
}
