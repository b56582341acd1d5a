#pragma once
#include <QLineEdit>

class Pasteboard;
class QMenu;

// A one-line field for pasting an API token: its own menu (Paste, Select All,
// Copy) and Ctrl+V / Ctrl+A / Ctrl+C that work without any application menu. A
// paste is trimmed of blanks and line breaks and replaces the whole text. While
// the text is masked nothing can be copied or cut out of it. Monospaced; masked
// unless shown. Main thread only.
class TokenTextField : public QLineEdit {
    Q_OBJECT
public:
    // `pasteboard` none: the platform's.
    explicit TokenTextField(QWidget* parent = nullptr, Pasteboard* pasteboard = nullptr);

    void setShown(bool shown);
    bool isShown() const { return echoMode() == QLineEdit::Normal; }

    // The context menu, built afresh; its three actions in order.
    QMenu* createTokenMenu(QWidget* parent);
    void performPaste();
    void performSelectAll();
    // The whole text, whatever is selected; nothing while masked.
    void performCopy();

signals:
    // The user changed the text (typing, paste, cut, undo), not the program.
    void userEdited(const QString& text);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Ctrl (other modifiers too, but not Shift) with V, A or C.
    static bool isOwnShortcut(const QKeyEvent* event);
    Pasteboard* pasteboard() const;

    Pasteboard* pasteboard_;
};
