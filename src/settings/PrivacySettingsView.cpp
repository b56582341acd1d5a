/*
 * Builds the pane's widgets once and from then on redraws them from one flag, privacyModeEnabled_,
 * by way of refresh(). A click on the switch reaches switchRequested(): turning off is stored at
 * once, while turning on opens the confirmation sheet and waits for one of its two callbacks.
 * confirm() stores the flag, refreshes and queues a toast; cancel() only lets go of the sheet,
 * because nothing had changed yet. A non-null sheet_ thus marks an open question and keeps a
 * second sheet from opening. From its first show the pane also filters its window's events, so
 * closing that window answers the question.
 */
#include "settings/PrivacySettingsView.h"

#include "app/LocalizationService.h"
#include "model/DesignTokens.h"
#include "model/ToggleSwitch.h"
#include "notify/NotificationService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "settings/AccountPaneParts.h"
#include "settings/PrivacyModeConfirmationSheet.h"
#include "settings/SettingsSection.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace AccountPaneParts;

// --- PrivacyFeatureRow -----------------------------------------------------

PrivacyFeatureRow::PrivacyFeatureRow(const QString& icon, const QString& label, bool isEnabled, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    symbol_ = new Symbol(icon, 12, AppColors::secondaryText(), this, 16);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = text(label, Typography::font(11), AppColors::secondaryText(), this, true);
    row->addWidget(text_, 1);
    // Start from the opposite state: setEnabledLook() returns early when nothing changes, so with
    // isEnabled true and isEnabled_ already true the grey colours set above would stay.
    isEnabled_ = !isEnabled;
    setEnabledLook(isEnabled);
}

// Changes colours only; the symbol's name and the text stay as built. The early return makes
// repeated calls cheap, so refresh() can call it on every row without checking first.
void PrivacyFeatureRow::setEnabledLook(bool isEnabled) {
    if (isEnabled == isEnabled_) return;
    isEnabled_ = isEnabled;
    symbol_->setSymbol(symbol_->name(), isEnabled ? AppColors::green() : AppColors::secondaryText());
    AppColors::setTextColor(text_, isEnabled ? AppColors::primaryText() : AppColors::secondaryText());
}

// --- PrivacySettingsView ---------------------------------------------------

namespace {
// The English text itself is the lookup key, so editing a literal in this pane also changes the
// key that the language table is asked for.
QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

// Made without a parent, so the caller must hand it on: to a widget with setLayout(), to another
// layout with addLayout(), or to a box that takes its content layout. The zero margins leave the
// outer insets to the caller.
QVBoxLayout* column(int spacing) {
    auto* c = new QVBoxLayout;
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}
}  // namespace

// The process-wide notification service is looked up when a notice goes out, not when the pane is built.
PrivacySettingsView::PrivacySettingsView() : PrivacySettingsView(&Defaults::shared(), nullptr) {}

// A null `defaults` is allowed: the pane then starts with privacy mode off and changes live only
// in this object. The flag is read before the widgets are built because the feature rows take
// their first look from it; texts and symbols that depend on it are filled by refresh() at the
// end.
PrivacySettingsView::PrivacySettingsView(Defaults* defaults, NotificationService* notifications, QWidget* parent)
    : QWidget(parent), defaults_(defaults), notifications_(notifications) {
    setObjectName(QStringLiteral("PrivacySettingsView"));
    // Read once: a change the General pane makes shows the next time this pane is built.
    privacyModeEnabled_ = defaults_ && defaults_->boolOr(kKey, false);

    // The settings window's detail area scrolls; the pane is one column in it.
    QWidget* page = this;
    auto* sections = new QVBoxLayout(this);
    sections->setContentsMargins(16, 12, 16, 12);
    sections->setSpacing(20);

    // 1. Privacy Mode.
    auto* mode = new QWidget;
    auto* modeColumn = column(16);
    mode->setLayout(modeColumn);
    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(10);
    switchRow->addWidget(new Symbol(QStringLiteral("lock.shield"), 16, AppColors::primaryText(), mode), 0,
                         Qt::AlignVCenter);
    auto* switchTexts = column(2);
    switchTexts->addWidget(text(tr_(QStringLiteral("Enable Privacy Mode")), Typography::font(14, Typography::FontWeight::medium),
                                AppColors::primaryText(), mode));
    // Empty for now; refresh() writes "Active" or "Inactive" into it.
    stateLine_ = text(QString(), Typography::font(11), AppColors::secondaryText(), mode);
    stateLine_->setObjectName(QStringLiteral("privacyState"));
    switchTexts->addWidget(stateLine_);
    switchRow->addLayout(switchTexts);
    switchRow->addStretch(1);
    // A click only asks: turning it on waits for the confirmation, and the pane sets it.
    switch_ = new ToggleSwitch({}, mode);
    switch_->setObjectName(QStringLiteral("privacyModeSwitch"));
    switch_->setAccessibleName(tr_(QStringLiteral("Enable Privacy Mode")));
    switch_->setClickAction(ToggleSwitch::ClickAction::asks);
    // userToggled carries the wanted state, not the stored one. switchRequested() decides whether
    // it is applied now or after the sheet's answer.
    connect(switch_, &ToggleSwitch::userToggled, this, &PrivacySettingsView::switchRequested);
    switchRow->addWidget(switch_, 0, Qt::AlignVCenter);
    modeColumn->addLayout(switchRow);

    // The card's layout is filled first and then passed to the TintedBox, while the rows and the
    // title are created with `mode` as their parent.
    auto* cardContent = column(8);
    cardContent->setContentsMargins(12, 12, 12, 12);
    cardContent->addWidget(text(tr_(QStringLiteral("When Privacy Mode is enabled:")),
                                Typography::font(12, Typography::FontWeight::semibold), AppColors::secondaryText(), mode));
    const QList<QPair<QString, QString>> features{
        {QStringLiteral("lock.shield"), tr_(QStringLiteral("No audio recordings are saved locally or on servers"))},
        {QStringLiteral("doc.text.lock"), tr_(QStringLiteral("No transcription history is stored"))},
        {QStringLiteral("eye.slash"), tr_(QStringLiteral("Processing happens in memory only"))},
        {QStringLiteral("number.square"), tr_(QStringLiteral("Only word count is recorded for billing purposes"))},
    };
    for (const auto& [icon, label] : features) {
        auto* r = new PrivacyFeatureRow(icon, label, privacyModeEnabled_, mode);
        // Kept so refresh() can recolour the rows. They were just built with the current flag, so
        // the refresh() that ends this constructor leaves them as they are.
        rows_ << r;
        cardContent->addWidget(r);
    }
    card_ = new TintedBox(cardContent, mode);
    card_->setObjectName(QStringLiteral("privacyCard"));
    modeColumn->addWidget(card_);
    sections->addWidget(new SettingsSection(tr_(QStringLiteral("Privacy Mode")), mode, page));

    // 2. Data Retention.
    auto* retention = new QWidget;
    auto* retentionColumn = column(12);
    retention->setLayout(retentionColumn);
    retentionColumn->addWidget(text(tr_(QStringLiteral("Current Privacy Settings")),
                                    Typography::font(13, Typography::FontWeight::semibold), AppColors::primaryText(),
                                    retention));
    auto* statuses = new QHBoxLayout;
    statuses->setSpacing(20);
    // Builds one status column and returns the two widgets that refresh() changes later. It
    // captures the constructor's locals by reference, so it must not outlive this constructor. The
    // object names come in pairs: "recordingsStatus" is the text line and "recordingsStatusSymbol"
    // its symbol.
    auto status = [&](const QString& title, const QString& objectName) {
        auto* c = column(4);
        auto* label = new QHBoxLayout;
        label->setSpacing(6);
        // The line is still null here and is set a few steps below. The green check is a starting
        // look that refresh() replaces.
        Status s{new Symbol(QStringLiteral("checkmark.circle.fill"), 14, AppColors::green(), retention), nullptr};
        s.symbol->setObjectName(objectName + QStringLiteral("Symbol"));
        label->addWidget(s.symbol, 0, Qt::AlignVCenter);
        label->addWidget(text(title, Typography::font(12), AppColors::primaryText(), retention));
        label->addStretch(1);
        c->addLayout(label);
        s.line = text(QString(), Typography::font(10), AppColors::secondaryText(), retention);
        s.line->setObjectName(objectName);
        c->addWidget(s.line);
        statuses->addLayout(c);
        return s;
    };
    recordings_ = status(tr_(QStringLiteral("Recordings")), QStringLiteral("recordingsStatus"));
    transcriptions_ = status(tr_(QStringLiteral("Transcriptions")), QStringLiteral("transcriptionsStatus"));
    wordCount_ = status(tr_(QStringLiteral("Word Count")), QStringLiteral("wordCountStatus"));
    statuses->addStretch(1);
    retentionColumn->addLayout(statuses);
    sections->addWidget(new SettingsSection(tr_(QStringLiteral("Data Retention")), retention, page));

    // 3. Important Information.
    auto* info = new QWidget;
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->setSpacing(8);
    infoRow->addWidget(new Symbol(QStringLiteral("info.circle.fill"), 14, AppColors::blue(), info), 0, Qt::AlignTop);
    auto* infoTexts = column(8);
    infoTexts->addWidget(text(tr_(QStringLiteral("About Privacy Mode")), Typography::font(12, Typography::FontWeight::semibold),
                              AppColors::primaryText(), info));
    // The name is put in after the lookup, so the key holds a literal %1 and a translation has to
    // keep %1 for the name to appear.
    infoTexts->addWidget(text(tr_(QStringLiteral("Privacy Mode ensures your sensitive information remains completely private. "
                                                 "When enabled, %1 processes all transcriptions in memory without "
                                                 "creating any permanent records. This is ideal for confidential work, "
                                                 "sensitive documents, or personal preference for maximum privacy."))
                                  .arg(QStringLiteral("Wispertail")),
                              Typography::font(11), AppColors::secondaryText(), info, true));
    infoTexts->addWidget(text(tr_(QStringLiteral("Please note: With Privacy Mode enabled, you will not be able to access "
                                                 "transcription history or recover previous transcriptions. Word counts "
                                                 "are still tracked for accurate billing and usage statistics.")),
                              Typography::font(11), AppColors::secondaryText(), info, true));
    infoRow->addLayout(infoTexts, 1);
    sections->addWidget(new SettingsSection(tr_(QStringLiteral("Important Information")), info, page));
    sections->addStretch(1);

    // Must stay last: refresh() uses the switch, the state line, the card and all three statuses
    // without null checks.
    refresh();
}

// Copies the flag to the widgets and stores nothing, so it can be called at any time after
// construction. With the flag on, Recordings shows a red cross and "Not saved"; with it off, a
// green check and "Temporarily cached". Code that changes privacyModeEnabled_ has to call this
// afterwards, or the pane keeps showing the old state.
void PrivacySettingsView::refresh() {
    const bool on = privacyModeEnabled_;
    switch_->setChecked(on);
    stateLine_->setText(on ? tr_(QStringLiteral("Active")) : tr_(QStringLiteral("Inactive")));
    for (PrivacyFeatureRow* r : rows_) r->setEnabledLook(on);
    if (on)
        card_->setLook(withAlpha(AppColors::green(), 0.1), withAlpha(AppColors::green(), 0.3), 1, 8);
    else
        card_->setControlLook(Qt::transparent, 0, 8);
    const QString cross = QStringLiteral("xmark.circle.fill"), check = QStringLiteral("checkmark.circle.fill");
    recordings_.symbol->setSymbol(on ? cross : check, on ? AppColors::red() : AppColors::green());
    recordings_.line->setText(on ? tr_(QStringLiteral("Not saved")) : tr_(QStringLiteral("Temporarily cached")));
    transcriptions_.symbol->setSymbol(on ? cross : check, on ? AppColors::red() : AppColors::green());
    transcriptions_.line->setText(on ? tr_(QStringLiteral("Not stored")) : tr_(QStringLiteral("Saved in history")));
    // The same in both states: word counts are recorded whether privacy mode is on or off.
    wordCount_.symbol->setSymbol(check, AppColors::blue());
    wordCount_.line->setText(tr_(QStringLiteral("Always recorded")));
}

// The two directions differ on purpose: `on` ends with an open sheet and an unchanged flag, `off`
// runs through store, refresh and toast right here.
void PrivacySettingsView::switchRequested(bool on) {
    if (on) {
        // Nothing is stored yet: the switch stays off while the sheet asks.
        if (sheet_) return;
        // Set before the sheet is made, because the sheet's constructor takes it and confirm()
        // later copies it into the flag.
        pendingPrivacyState_ = true;
        // The callbacks capture `this` unguarded. The sheet is a child of the pane, so it is
        // destroyed along with it and does not outlive the object they point to.
        sheet_ = new PrivacyModeConfirmationSheet(
            pendingPrivacyState_, [this] { confirm(); }, [this] { cancel(); }, this);
        // deleteLater() waits for the event loop, so the sheet is not destroyed while its own code
        // is still on the stack. open() returns at once; the answer comes later through the
        // callbacks.
        connect(sheet_, &QDialog::finished, sheet_, &QObject::deleteLater);
        sheet_->open();
        return;
    }
    privacyModeEnabled_ = false;
    if (defaults_) defaults_->set(kKey, privacyModeEnabled_);
    refresh();
    showPrivacyModeNotification(privacyModeEnabled_);
}

// Runs as the sheet's confirm callback. The pending state is the `true` that switchRequested()
// left, so this is the path that turns privacy mode on.
void PrivacySettingsView::confirm() {
    privacyModeEnabled_ = pendingPrivacyState_;
    if (defaults_) defaults_->set(kKey, privacyModeEnabled_);
    // Cleared by hand although sheet_ is a QPointer: the sheet object lives on until its deferred
    // delete, and until then showConfirmationSheet() would still say true.
    sheet_ = nullptr;
    refresh();
    showPrivacyModeNotification(privacyModeEnabled_);
}

// Neither the flag nor the settings were touched, so there is nothing to undo. Without the reset,
// a new request to turn the mode on would be ignored while the old sheet awaits deletion.
void PrivacySettingsView::cancel() { sheet_ = nullptr; }

// Translates the message now but shows it from the event loop, after the caller has finished. It
// changes no setting, so the caller stores the flag first.
void PrivacySettingsView::showPrivacyModeNotification(bool enabled) {
    const QString message = tr_(enabled ? kEnabledMessage : kDisabledMessage);
    QPointer<NotificationService> given(notifications_);
    // Noted now, because a QPointer also turns null when its object is destroyed. Without this
    // flag, a given service that died before delivery would look like "none given" and the toast
    // would go to the process-wide one.
    const bool shared = notifications_ == nullptr;
    // The pane is the context object: if it is destroyed before the event loop gets here, the
    // queued call is dropped. The lambda captures only copies and does not touch the pane.
    QMetaObject::invokeMethod(
        this,
        [given, shared, message] {
            NotificationService* service = shared ? &NotificationService::shared() : given.data();
            if (service)
                service->showNotification(QStringLiteral("Wispertail"), message, std::nullopt, std::nullopt,
                                          std::nullopt, NotificationService::NotificationType::system);
        },
        Qt::QueuedConnection);
    Log::line(QStringLiteral("📢 Privacy mode notification sent via NotificationService"));
}

// The window is looked up at each show because a pane built without a parent is its own window
// until it is placed in one. If it has moved to another window, the filter moves too, so the old
// window can no longer cancel the sheet.
void PrivacySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Closing the settings window under an open sheet is Cancel.
    QWidget* top = window();
    if (top != watchedWindow_.data()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        // A pane that is its own window gets no filter on itself.
        if (top && top != this) top->installEventFilter(this);
    }
}

// Acts only while a sheet is open. The event is then passed to the base class, which does not
// consume it, so the window still closes or hides as usual. When Hide follows Close and cancel()
// has already cleared sheet_, the second event does nothing here.
bool PrivacySettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_.data() && sheet_ && (event->type() == QEvent::Close || event->type() == QEvent::Hide))
        sheet_->reject();
    return QWidget::eventFilter(watched, event);
}
