/*
 * Keeps a plain-text editor and its owner's string in step without echoing changes back. The
 * constructor and setBoundText raise updating_ around their writes, so the textChanged handler
 * hands userEdited only the changes made outside them, and userEdited queues the call to
 * onTextEdited. A text from the owner replaces the whole document, after which either everything
 * is selected or the earlier selection is put back.
 */
#include "onboarding/ContextTextEditor.h"

#include "model/DesignTokens.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

ContextTextEditor::ContextTextEditor(const QString& text, bool isFirstResponder, Clock* clock, QWidget* parent)
    : QPlainTextEdit(parent), isFirstResponder_(isFirstResponder) {
    setObjectName(QStringLiteral("contextTextEditor"));
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // No background of its own: the owner's shows through.
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    updating_ = true;
    setPlainText(text);
    updating_ = false;
    applyLook();
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!updating_) userEdited();
    });
    Log::line(QStringLiteral("🔍 ContextTextEditor initialized with text: '") + Log::lengthOf(text) +
              QStringLiteral("'"));
    if (!isFirstResponder_) return;
    Clock* timer = clock ? clock : Platform::shared().clock;
    QPointer<ContextTextEditor> self(this);
    // window() gives the editor itself while it has no parent, so that case is left out. A failed
    // test is not tried again later.
    auto focus = [self] {
        // Only once it is in a window that is shown.
        if (!self || !self->window() || self->window() == self || !self->window()->isVisible()) return;
        self->setFocus();
        self->selectAll();
        Log::line(QStringLiteral("✅ Text selected: '") + Log::lengthOf(self->toPlainText()) + QStringLiteral("'"));
    };
    if (timer)
        timer->singleShot(kFocusDelayMs, this, focus);
    else
        QMetaObject::invokeMethod(this, focus, Qt::QueuedConnection);
}

void ContextTextEditor::applyLook() {
    setFont(Typography::font(16));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    // The palette's own text colour, which follows light and dark; never a fixed one.
    AppColors::setTextColor(this, AppColors::primaryText());
}

void ContextTextEditor::userEdited() {
    QPointer<ContextTextEditor> self(this);
    // The owner sees the edit once it has finished.
    QMetaObject::invokeMethod(
        this, [self] {
            // The text is read when the queued call runs, so two edits in one turn give two calls
            // that both carry the latest text.
            if (self && self->onTextEdited) self->onTextEdited(self->toPlainText());
        },
        Qt::QueuedConnection);
}

void ContextTextEditor::setBoundText(const QString& text) {
    // An owner that stores an edit and hands it straight back stops here; setPlainText would reset
    // the cursor and the undo history.
    if (toPlainText() == text) return;
    const QTextCursor before = textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    updating_ = true;
    setPlainText(text);
    updating_ = false;
    applyLook();
    Log::line(QStringLiteral("🔄 Text updated to: '") + Log::lengthOf(text) + QStringLiteral("'"));
    if (isFirstResponder_ && !text.isEmpty()) {
        QPointer<ContextTextEditor> self(this);
        QMetaObject::invokeMethod(
            this, [self] {
                if (self) self->selectAll();
            },
            Qt::QueuedConnection);
        return;
    }
    // characterCount includes the final paragraph mark: "hello" counts 6, so length is 5. A
    // selection from 3 to 7 no longer fits and is dropped.
    const int length = document()->characterCount() - 1;
    if (anchor > length || position > length) return;
    QTextCursor restored = textCursor();
    // Anchor first, then position, so a selection made backwards keeps its direction.
    restored.setPosition(anchor);
    restored.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(restored);
}
