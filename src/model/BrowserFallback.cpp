/*
 * Builds a column of reason, read-only address and copy button that stays hidden until an address
 * is given. The address field is the only place the address is kept: showing fills it, and both
 * the button and the getter read it back.
 */
#include "model/BrowserFallback.h"

#include "model/DesignTokens.h"
#include "model/PushButton.h"
#include "model/WindowParts.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"

#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

BrowserFallback::BrowserFallback(const QString& why, const QString& copyText, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("browserError"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(6);
    why_ = WindowParts::textLabel(why, Typography::font(11), AppColors::redText(), this);
    why_->setObjectName(QStringLiteral("browserErrorText"));
    column->addWidget(why_);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("signInAddress"));
    address_->setReadOnly(true);
    address_->setFont(Typography::font(11));
    WindowParts::styleField(address_);
    column->addWidget(address_);
    auto* copy = new PushButton(copyText, this);
    copy->setObjectName(QStringLiteral("copyAddressButton"));
    // The text is read at click time, so after a second showFor the button copies the newer
    // address. Without a pasteboard the click does nothing.
    connect(copy, &QPushButton::clicked, this, [this] {
        if (Pasteboard* pasteboard = Platform::shared().pasteboard) {
            pasteboard->clearContents();
            pasteboard->setString(address_->text());
        }
    });
    column->addWidget(copy, 0, Qt::AlignHCenter);
    // An explicit hide keeps this widget hidden when its parent is shown.
    hide();
}

void BrowserFallback::showFor(const QUrl& url) {
    address_->setText(url.toString());
    // setText leaves the cursor at the end, which would scroll a long address to its tail.
    address_->setCursorPosition(0);
    show();
}

QString BrowserFallback::address() const { return address_->text(); }
