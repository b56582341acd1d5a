/*
 * Builds the fixed-size widget that shows one modal, in one of three forms picked at construction.
 * The generic and help forms take their title and text from the modal's request, while the bare
 * fallback shows only the text it is handed. The buttons hold no logic of their own: a click goes
 * straight to the manager, which drops the current modal and shows the next waiting one.
 */
#include "notify/GenericModalView.h"

#include "model/WindowParts.h"
#include "notify/ModalStateManager.h"
#include "notify/PermissionRow.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);  // ids come from requesters: never markup
    l->setText(text);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// The guard is needed because modalTypeName gives an empty string for a value outside its enum,
// and text[0] needs at least one character.
QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}
}  // namespace

QString GenericModalView::titleFor(Kind kind, const ModalContext& modal) {
    return kind == Kind::help ? QStringLiteral("Help") : capitalised(modalTypeName(modal.request.modalType));
}

// For the id "shortcuts", help gives "Help content for: shortcuts" and any other kind gives "Modal
// ID: shortcuts".
QString GenericModalView::textFor(Kind kind, const ModalContext& modal) {
    return (kind == Kind::help ? QStringLiteral("Help content for: ") : QStringLiteral("Modal ID: ")) +
           modal.request.modalId;
}

GenericModalView::GenericModalView(Kind kind, std::shared_ptr<const ModalContext> modal, ModalStateManager& manager,
                                   QWidget* parent, const QString& plainText)
    : QWidget(parent), modal_(std::move(modal)) {
    setObjectName(kind == Kind::help ? QStringLiteral("GenericHelpModal") : QStringLiteral("GenericModalView"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);

    auto* header = new QHBoxLayout();
    close_ = new WindowParts::CloseButton(this);
    close_->setObjectName(QStringLiteral("closeButton"));
    // Both click handlers capture this pointer, so the manager must still exist whenever a button
    // can be clicked. With `this` as context, the connections end with the view.
    ModalStateManager* m = &manager;
    connect(close_, &QAbstractButton::clicked, this, [m] { m->dismissCurrentModal(); });
    if (kind == Kind::plain) {
        // The bare fallback: its text alone, and a way out.
        auto* text = textLabel(plainText, PermissionLook::font(13), PermissionLook::primaryText(), this);
        text->setObjectName(QStringLiteral("modalText"));
        header->addStretch(1);
        header->addWidget(close_, 0, Qt::AlignTop);
        column->addLayout(header);
        column->addStretch(1);
        column->addWidget(text, 0, Qt::AlignCenter);
        column->addStretch(1);
        // Leaving here means modal_ is not read, so this form works with a null modal. It also
        // leaves action_ null, which callers of actionButton() have to expect.
        return;
    }
    // Reads modal_, not the parameter `modal`, which the initialiser list has already moved from.
    // From here on the modal must not be null.
    auto* title = textLabel(titleFor(kind, *modal_), PermissionLook::font(22, QFont::Bold),
                            PermissionLook::primaryText(), this);
    title->setObjectName(QStringLiteral("modalTitle"));
    setWindowTitle(title->text());  // the sheet that shows it takes it
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(close_);
    column->addStretch(1);
    column->addLayout(header);
    auto* text = textLabel(textFor(kind, *modal_), PermissionLook::font(13), PermissionLook::secondaryText(), this);
    text->setObjectName(QStringLiteral("modalText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    action_ = new PermissionButton(kind == Kind::help ? QStringLiteral("Got It") : QStringLiteral("Dismiss"),
                                   {PermissionLook::blue(), Qt::white, QColor(), 8, 20, 8,
                                    PermissionLook::font(13, QFont::Medium), QString(), false},
                                   this);
    action_->setObjectName(QStringLiteral("dismissButton"));
    connect(action_, &QAbstractButton::clicked, this, [m] { m->dismissCurrentModal(); });
    column->addWidget(action_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}
