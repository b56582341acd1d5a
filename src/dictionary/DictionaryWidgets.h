#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "model/WindowParts.h"

class QBoxLayout;
class QHBoxLayout;

// The small pieces the Dictionary page and its sheets are built from.
namespace DictionaryWidgets {
// A symbol by its name: the bundled one when there is one, else a drawn stand-in.
QIcon symbol(const QString& name, int size, const QColor& color);
QPixmap symbolPixmap(const QString& name, int size, const QColor& color);
QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent);

QColor blue();
QColor green();
QColor red();
QColor orange();
QColor purple();
QColor grey();
QColor secondaryText();
QColor primaryText();

QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool italic = false);
QLabel* text(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent);
// A rounded chip: the text in `color` on the same colour at 10 %.
QLabel* chip(const QString& text, const QColor& color, int pixelSize, QFont::Weight weight, int hPad, int vPad,
             int radius, QWidget* parent);

// The confirming and the secondary looks of the dialog buttons.
QPushButton* primaryButton(const QString& title, QWidget* parent);
QPushButton* secondaryButton(const QString& title, QWidget* parent);
// A borderless button showing a symbol.
QPushButton* iconButton(const QString& symbolName, int size, const QColor& color, const QString& tooltip,
                        QWidget* parent);
// A text button on its own colour at 10 %.
QPushButton* tintedButton(const QString& title, const QColor& color, QWidget* parent);

// A sheet over `parent`'s window: window-modal, fixed size, never exec()'d.
void makeSheet(QDialog* dialog, int width, int height);
// The head of a sheet: its title over a subtitle, and a close symbol that rejects the
// sheet. Returns the subtitle's label.
QLabel* addSheetHeader(QDialog* sheet, QBoxLayout* into, const QString& title, const QString& subtitle);

// A figure on its colour: symbol, value, title.
class StatCard : public QWidget {
public:
    StatCard(const QString& title, const QString& value, const QString& icon, const QColor& color,
             QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;
    QString title() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
    QLabel* value_;
    QLabel* title_;
};
// The line under an import or export that tells how it goes: hidden, working with
// its text, or the result tinted green or red.
class ProgressLine : public QWidget {
public:
    enum class State { hidden, working, success, failure };
    explicit ProgressLine(QWidget* parent);
    void show(State state, const QString& text);

private:
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
};

}  // namespace DictionaryWidgets
