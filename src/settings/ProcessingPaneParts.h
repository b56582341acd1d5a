#pragma once
#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLayout;

// Painted pieces shared by the AI and Styles panes and their sheets.
namespace PaneParts {
// The accent blue of the style panes.
QColor accent();

// The text for a fixed text of the panes, from the interface language's table.
QString text(const char* literal);
QString text(const QString& key);
// A style group's title: the group of styles without a category ("Custom") is named by us,
// so it is shown in the interface language; the others are the user's own names.
QString styleGroupTitle(const QString& group);

// A label in the token font; `plain` keeps data texts from being read as markup.
QLabel* label(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent);

// A symbol drawn in a colour that follows the palette.
class SymbolMark : public QWidget {
    Q_OBJECT
public:
    SymbolMark(QString symbol, int size, QColor color, QWidget* parent = nullptr);
    void set(const QString& symbol, const QColor& color);
    QString symbol() const { return symbol_; }
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int size_;
    QColor color_;
};

// A rounded card behind its content.
class Card : public QWidget {
    Q_OBJECT
public:
    // `fill` invalid: the palette's field colour.
    explicit Card(QWidget* parent = nullptr, int horizontal = 16, int vertical = 12, qreal radius = 8);
    void setFill(const QColor& fill);
    void setBorder(const QColor& border);
    // The inset its content's layout takes.
    QMargins inset() const { return inset_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_;
    qreal radius_;
    QMargins inset_;
};

// A small tinted badge: an optional symbol and a text in the badge colour over the
// same colour faded.
class Badge : public QWidget {
    Q_OBJECT
public:
    Badge(const QString& text, QColor color, qreal fillOpacity, QWidget* parent = nullptr, qreal textSize = 10);
    void set(const QString& symbol, const QString& text, const QColor& color);
    QLabel* textLabel() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolMark* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    QColor color_;
    qreal fillOpacity_;
};

// A push button drawn flat: a symbol and a text in one colour, no chrome.
class FlatButton : public QWidget {
    Q_OBJECT
public:
    FlatButton(const QString& symbol, const QString& text, QColor color, qreal textSize, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }
    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* text_ = nullptr;
};

// A combo box holding sections: disabled header rows and items carrying `data`.
void addSectionHeader(QComboBox* box, const QString& title);
}  // namespace PaneParts
