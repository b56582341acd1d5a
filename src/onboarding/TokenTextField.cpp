/*
 * Gives a password-style line edit its own clipboard handling through a chosen pasteboard. Menu
 * entries and shortcuts end in the same perform functions, so both follow the same rules. The echo
 * mode is the only record of whether the text is shown, and copying depends on it. Edits by the
 * user leave through userEdited, whether typed or pasted.
 */
#include "onboarding/TokenTextField.h"

#include "platform/Pasteboard.h"
#include "platform/Platform.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>

TokenTextField::TokenTextField(QWidget* parent, Pasteboard* pasteboard) : QLineEdit(parent), pasteboard_(pasteboard) {
    setObjectName(QStringLiteral("tokenField"));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setEchoMode(QLineEdit::Password);
    setPlaceholderText(QStringLiteral("Enter API token"));
    // textEdited stays silent for setText, so text set by the program does not reach userEdited.
    connect(this, &QLineEdit::textEdited, this, &TokenTextField::userEdited);
}

Pasteboard* TokenTextField::pasteboard() const {
    return pasteboard_ ? pasteboard_ : Platform::shared().pasteboard;
}

void TokenTextField::setShown(bool shown) { setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); }

QMenu* TokenTextField::createTokenMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Paste"), this, &TokenTextField::performPaste);
    menu->addAction(QStringLiteral("Select All"), this, &TokenTextField::performSelectAll);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this, &TokenTextField::performCopy);
    // Decided once, when the menu is built; performCopy tests again in case the text has been
    // masked since.
    copy->setEnabled(isShown());
    return menu;
}

void TokenTextField::performPaste() {
    Pasteboard* board = pasteboard();
    // No pasteboard and no text on it both leave the field alone. Text made only of blanks is
    // still a paste, and it empties the field.
    const std::optional<QString> text = board ? board->string() : std::nullopt;
    if (!text) return;
    const QString trimmed = text->trimmed();
    // The whole field is replaced, and as the user's own edit.
    setText(trimmed);
    // Emitted by hand because setText does not raise textEdited.
    emit userEdited(trimmed);
}

void TokenTextField::performSelectAll() { selectAll(); }

void TokenTextField::performCopy() {
    if (!isShown()) return;
    Pasteboard* board = pasteboard();
    if (!board) return;
    board->clearContents();
    board->setString(text());
}

void TokenTextField::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createTokenMenu(this);
    // popup returns at once, so the menu has to outlive this function and deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TokenTextField::isOwnShortcut(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Ctrl+Alt+C counts, Ctrl+Shift+C does not and goes on to the standard handling.
    if (!(mods & Qt::ControlModifier) || (mods & Qt::ShiftModifier)) return false;
    return event->key() == Qt::Key_V || event->key() == Qt::Key_A || event->key() == Qt::Key_C;
}

// Claims the three shortcuts before any window shortcut can take them.
bool TokenTextField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isOwnShortcut(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent then acts on.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void TokenTextField::keyPressEvent(QKeyEvent* event) {
    if (isOwnShortcut(event)) {
        if (event->key() == Qt::Key_V) performPaste();
        if (event->key() == Qt::Key_A) performSelectAll();
        if (event->key() == Qt::Key_C) performCopy();
        // Returning here keeps QLineEdit from also running its own paste or copy for the same key.
        event->accept();
        return;
    }
    // Masked, the standard field would still cut (delete) the selection: no cut at all.
    if (!isShown() && (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Copy))) {
        // Swallowed without effect. Matching the standard sequences also catches the platform's
        // other key combinations for copy and cut.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
