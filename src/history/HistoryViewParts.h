#pragma once
#include "history/TranscriptionHistoryItem.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

class Clock;
class Pasteboard;
class QLabel;
class QMenu;
class TranscriptionHistoryManager;
class QPushButton;

// Pieces the History pane and the history window share.
namespace HistoryViewParts {
// The string table's text for `key`, the key itself when it has none.
QString localized(const QString& key);
// The page chooser's and the page-size chooser's menus for the store's paging: a page
// picked goes there, a size picked applies from page 1. Refilled when the
// number of pages changes, else only the current choices are ticked anew.
void fillPageMenus(QMenu* pageMenu, QMenu* sizeMenu, TranscriptionHistoryManager& history, const QList<int>& sizes);
// "0:05": whole seconds, truncated; minutes are not capped.
QString formatTime(double seconds);
// How long ago `date` was, in short units ("5 min. ago"), from the string tables.
QString age(const QDateTime& date, const QDateTime& now);
// "Mar 4, 2026 at 9:05 AM".
QString formattedDate(const QDateTime& date);
// The text copied for an item: its raw transcription in the transcription and processing
// modes when it has one, else its text.
QString copyText(const TranscriptionHistoryItem& item);

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// A symbol drawn in a token colour that follows the palette.
class Symbol : public QWidget {
public:
    Symbol(const QString& name, int size, const QColor& color, QWidget* parent);
    void setName(const QString& name);
    void setColor(const QColor& color);
    const QString& name() const { return name_; }
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    int size_;
    QColor color_;
};

// A borderless button that shows one symbol; its help text is its tooltip.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, int size, const QColor& color, const QString& help, QWidget* parent);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {size_ + 4, size_ + 4}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    int size_;
    QColor color_;
};

// "Copy": puts its text on the pasteboard and reads "Copied" for 2 s after each press.
class CopyButton : public QAbstractButton {
public:
    static constexpr std::int64_t kResetMs = 2000;
    CopyButton(Pasteboard& pasteboard, Clock& clock, QWidget* parent);
    void setCopyText(const QString& text) { copyText_ = text; }
    const QString& copyText() const { return copyText_; }
    bool isCopied() const { return copied_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void copy();
    Pasteboard& pasteboard_;
    Clock& clock_;
    QString copyText_;
    bool copied_ = false;
    int presses_ = 0;
};

// A titled block of selectable text with its copy button.
class ExpandedSection : public QWidget {
public:
    ExpandedSection(const QString& title, const QString& content, Pasteboard& pasteboard, Clock& clock,
                    QWidget* parent);
    QLabel* titleLabel() const { return title_; }
    QLabel* contentLabel() const { return content_; }
    CopyButton* copyButton() const { return copy_; }
    // The box that holds the body; `body` replaces the text when given.
    static QWidget* box(QWidget* body, bool innerMargin, QWidget* parent);

private:
    QLabel* title_;
    QLabel* content_;
    CopyButton* copy_;
};

// A borderless pull-down: its text, a small chevron, and a menu under it.
class MenuChooser : public QAbstractButton {
public:
    MenuChooser(QMenu* menu, QWidget* parent);
    QMenu* menu() const { return menu_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QMenu* menu_;
};

// A flat button of a symbol and a text, both in the accent given.
QPushButton* symbolTextButton(const QString& symbol, const QString& text, const QColor& accent, QWidget* parent);

// The played share: a grey track with the green part over it from the left (not clickable).
class ProgressTrack : public QWidget {
public:
    explicit ProgressTrack(QWidget* parent);
    void setProgress(double progress);
    double progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double progress_ = 0;
};

// A one-pixel line in the separator colour.
QWidget* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);
}  // namespace HistoryViewParts
