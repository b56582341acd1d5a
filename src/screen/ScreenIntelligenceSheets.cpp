/*
 * Builds two window-modal sheets, one that waits for the screen recording permission and one that
 * explains the feature. The permission sheet learns of a grant in two ways, from the service's
 * statusChanged signal, which a repeating timer prompts with checks, and from the answer to its
 * own request. Both lead to granted(), which lets only the first through, runs the caller's
 * callback and closes the sheet. All changing texts and the choice between the two cards are set
 * in refresh(), which reads the service's current status. The explaining sheet is filled once and
 * only closes.
 */
#include "screen/ScreenIntelligenceSheets.h"

#include "app/LocalizationService.h"
#include "app/SheetWindow.h"
#include "notify/PermissionRow.h"
#include "model/WindowParts.h"
#include "screen/ScreenLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace {
// The English text is itself the lookup key, so rewording it here also needs a matching entry in
// the translations. Texts set in the constructors are looked up once; those set in refresh() are
// looked up on each call.
QString interfaceText(const QString& key) { return LocalizationService::shared().localizedString(key); }

// A card tinted with the accent at 5 %, radius 12, in the shared card look.
class TintedCard : public WindowParts::Card {
public:
    explicit TintedCard(QWidget* parent) : WindowParts::Card(tint(), 12, parent) {}

private:
    // Static because it runs as an argument to the base constructor, before the card itself
    // exists.
    static QColor tint() {
        QColor fill = ScreenLook::accent();
        fill.setAlphaF(0.05f);
        return fill;
    }
};

// The symbol keeps its width while the stretch of 1 gives the two text lines the rest of the row,
// which leaves room for a long translated title to wrap.
QWidget* header(const QString& symbol, const QString& title, const QString& subtitle, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(PermissionLook::symbolView(symbol, ScreenLook::accent(), 40, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(ScreenLook::label(title, ScreenLook::font(15, QFont::Bold), ScreenLook::primaryText(), row));
    texts->addWidget(ScreenLook::label(subtitle, ScreenLook::font(11), ScreenLook::secondaryText(), row));
    line->addLayout(texts, 1);
    return row;
}

// The permission sheet's refresh() sets the same look again with its own copy of these numbers, so
// a change of padding, radius or font here has to be made there too.
PermissionButton* filledButton(const QString& text, const QString& symbol, int padX, QWidget* parent) {
    return new PermissionButton(text,
                                {ScreenLook::accent(), Qt::white, QColor(), 8, padX, 10,
                                 ScreenLook::font(11, QFont::Medium), symbol, false},
                                parent);
}
}  // namespace

// Both service and clock are kept as references and must outlive the sheet. The widgets are
// created with empty or first-state texts, and the refresh() at the end brings them in line with
// the status the service holds at opening.
ScreenRecordingPermissionModal::ScreenRecordingPermissionModal(PermissionService& service, Clock& clock,
                                                               std::function<void()> onGranted, QWidget* parent)
    : QDialog(parent), service_(service), clock_(clock), onGranted_(std::move(onGranted)) {
    setObjectName(QStringLiteral("screenRecordingPermissionModal"));
    SheetWindow::apply(this, interfaceText(QStringLiteral("Screen Recording Permission Required")));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);
    column->addWidget(header(QStringLiteral("display"), interfaceText(QStringLiteral("Screen Recording Permission Required")),
                             interfaceText(QStringLiteral("To understand your screen content with AI")), this));

    // The order of the pages matters: refresh() selects page 0 for asking and page 1 for a
    // refusal.
    card_ = new QStackedWidget(this);
    auto* allow = new TintedCard(card_);
    auto* allowColumn = new QVBoxLayout(allow);
    allowColumn->setContentsMargins(16, 16, 16, 16);
    allowColumn->setSpacing(12);
    allowColumn->addWidget(ScreenLook::label(interfaceText(QStringLiteral("Click 'Allow' to grant permission")),
                                             ScreenLook::headline(), ScreenLook::primaryText(), allow));
    allowColumn->addWidget(ScreenLook::label(interfaceText(QStringLiteral("Wispertail checks whether it can read the screen.")),
                                             ScreenLook::font(11), ScreenLook::secondaryText(), allow));
    card_->addWidget(allow);
    auto* denied = new TintedCard(card_);
    auto* deniedColumn = new QVBoxLayout(denied);
    deniedColumn->setContentsMargins(16, 16, 16, 16);
    deniedColumn->setSpacing(12);
    deniedColumn->addWidget(ScreenLook::label(interfaceText(QStringLiteral("The screen cannot be captured here:")),
                                              ScreenLook::headline(), ScreenLook::primaryText(), denied));
    // Empty until refresh() fills in the reason the service gives.
    reason_ = ScreenLook::label(QString(), ScreenLook::font(11), ScreenLook::primaryText(), denied);
    deniedColumn->addWidget(reason_);
    card_->addWidget(denied);
    column->addWidget(card_);

    progress_ = ScreenLook::label(QString(), ScreenLook::caption(), ScreenLook::secondaryText(), this);
    column->addWidget(progress_);
    column->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    notNow_ = new PermissionButton(interfaceText(QStringLiteral("Not Now")),
                                   {Qt::transparent, ScreenLook::secondaryText(), QColor(), 6, 4, 6,
                                    ScreenLook::font(11), QString(), false},
                                   this);
    connect(notNow_, &QAbstractButton::clicked, this, &QDialog::reject);
    action_ = filledButton(interfaceText(QStringLiteral("Allow")), QStringLiteral("checkmark.circle"), 20, this);
    connect(action_, &QAbstractButton::clicked, this, &ScreenRecordingPermissionModal::requestPermission);
    buttons->addWidget(notNow_);
    buttons->addStretch();
    buttons->addWidget(action_);
    column->addLayout(buttons);

    // The signal covers all permission types, so others are dropped first. Having the sheet as
    // context ends the connection when the sheet is destroyed.
    connect(&service_, &PermissionService::statusChanged, this, [this](Type type, Status status) {
        if (type != Type::screenRecording) return;
        if (status == Status::authorized) granted();
        refresh();
    });
    QPointer<ScreenRecordingPermissionModal> self(this);
    // The timer only asks for a check and ignores what it returns; a change comes back through the
    // statusChanged connection above. The done_ test keeps a late tick from checking again after
    // the grant.
    poll_ = clock_.repeating(kPollMs, this, [self] {
        if (self && !self->done_) self->service_.checkStatus(Type::screenRecording);
    });
    refresh();
}

// After a grant the timer has already been cancelled in granted() and poll_ still holds its id, so
// this is then a second cancel of the same id.
ScreenRecordingPermissionModal::~ScreenRecordingPermissionModal() { clock_.cancel(poll_); }

// Asks the service each time instead of keeping a flag, so the form follows a refusal that is
// lifted while the sheet is open.
bool ScreenRecordingPermissionModal::isDeniedForm() const {
    return service_.statusOf(Type::screenRecording) == Status::denied;
}

QString ScreenRecordingPermissionModal::progressText() const { return progress_->text(); }

// One request at a time: requesting_ turns further calls away until the answer is in. It is set
// and shown before the service is called, so an answer that arrives at once still finds the state
// it has to undo.
void ScreenRecordingPermissionModal::requestPermission() {
    if (requesting_) return;
    requesting_ = true;
    refresh();
    QPointer<ScreenRecordingPermissionModal> self(this);
    service_.requestPermission(Type::screenRecording, [self](Status status) {
        // The sheet may be closed and destroyed while the request is under way; the answer is then
        // dropped.
        if (!self) return;
        self->requesting_ = false;
        if (status == Status::authorized) self->granted();
        self->refresh();
    });
}

// The signal and the request's answer can both report the same grant. Setting done_ before the
// callback means onGranted_ runs once, even if it causes another status change itself. It runs
// before accept(), so the caller's work is finished by the time the dialog announces its result.
void ScreenRecordingPermissionModal::granted() {
    if (done_) return;
    done_ = true;
    clock_.cancel(poll_);
    if (onGranted_) onGranted_();
    accept();
}

// Can be called at any time, since it only copies state into widgets. The reason is set on the
// refusal page even while the asking page is in front, as the stack shows one page at a time.
void ScreenRecordingPermissionModal::refresh() {
    const bool denied = isDeniedForm();
    card_->setCurrentIndex(denied ? 1 : 0);
    reason_->setText(service_.reason(Type::screenRecording));
    action_->setText(denied ? interfaceText(QStringLiteral("Check Again")) : interfaceText(QStringLiteral("Allow")));
    action_->setLook({ScreenLook::accent(), Qt::white, QColor(), 8, 20, 10, ScreenLook::font(11, QFont::Medium),
                      denied ? QStringLiteral("arrow.clockwise") : QStringLiteral("checkmark.circle"), false});
    // Disabled for the length of a request, matching the guard in requestPermission().
    action_->setEnabled(!requesting_);
    progress_->setText(requesting_ ? interfaceText(QStringLiteral("Requesting permission..."))
                                   : interfaceText(QStringLiteral("Waiting for permission...")));
}

// The list order is the order of the rows. The texts are plain English and serve as translation
// keys when the rows are built.
const QList<ScreenIntelligenceInfoModal::Feature>& ScreenIntelligenceInfoModal::features() {
    static const QList<Feature> list{
        {"camera.viewfinder", "Takes a screenshot when you use voice commands"},
        {"cpu", "AI analyzes the screen to understand context"},
        {"cursorarrow.click.2", "Can click, scroll, and interact with screen elements"},
        {"text.cursor", "Fills in forms and text fields automatically"},
    };
    return list;
}

ScreenIntelligenceInfoModal::ScreenIntelligenceInfoModal(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("screenIntelligenceInfoModal"));
    SheetWindow::apply(this, interfaceText(QStringLiteral("Screen Intelligence")));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);
    column->addWidget(header(QStringLiteral("macwindow.on.rectangle"), interfaceText(QStringLiteral("Screen Intelligence")),
                             interfaceText(QStringLiteral("AI-powered screen understanding")), this));
    auto* card = new TintedCard(this);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    cardColumn->setSpacing(16);
    cardColumn->addWidget(ScreenLook::label(
        interfaceText(QStringLiteral("Screen Intelligence uses AI to understand what's on your screen and perform "
                                     "actions based on voice commands.")),
        ScreenLook::font(11), ScreenLook::primaryText(), card));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    // Symbols are aligned to the top of their row, and the texts are created without word wrap, so
    // each feature stays on one line.
    for (const Feature& f : features()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(PermissionLook::symbolView(QString::fromLatin1(f.symbol), ScreenLook::accent(), 20, card),
                       0, Qt::AlignTop);
        row->addWidget(ScreenLook::label(interfaceText(QString::fromUtf8(f.text)), ScreenLook::font(11), ScreenLook::primaryText(), card, false),
                       1);
        rows->addLayout(row);
    }
    cardColumn->addLayout(rows);
    column->addWidget(card);
    column->addWidget(ScreenLook::label(interfaceText(QStringLiteral("Requires Screen Recording permission to capture screen content.")),
                                        ScreenLook::caption(), ScreenLook::secondaryText(), this));
    column->addStretch();
    auto* gotIt = filledButton(interfaceText(QStringLiteral("Got it")), QString(), 24, this);
    gotIt_ = gotIt;
    connect(gotIt, &QAbstractButton::clicked, this, &QDialog::accept);
    column->addWidget(gotIt, 0, Qt::AlignHCenter);
}
