#include "settings/AccountTokenField.h"

#include "app/LocalizationService.h"
#include "model/DesignTokens.h"

#include <QKeyEvent>

AccountTokenField::AccountTokenField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("apiTokenField"));
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setDragEnabled(false);
    setShown(false);
}

void AccountTokenField::setShown(bool shown) {
    setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    // Changing the echo mode rewrites the hints; ours hold in both forms.
    setInputMethodHints(kHints);
    setFont(shown ? Typography::monospaced(13) : Typography::font(13));
    setPlaceholderText(shown ? kShownPlaceholder : LocalizationService::shared().localizedString(kMaskedPlaceholder));
}

void AccountTokenField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // not even to a default button of the window
        return;
    }
    // Masked, a cut would copy nothing and still take the text away.
    if (!isShown() && event->matches(QKeySequence::Cut)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
