#pragma once
// Small painted pieces of the Translation and Webhook panes.
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

// A still ring standing for work under way (nothing animates in the panes).
class BusyRing : public QWidget {
    Q_OBJECT
public:
    explicit BusyRing(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
};

// A symbol drawn in a token colour; it is drawn again when the palette changes.
class SymbolLabel : public QLabel {
    Q_OBJECT
public:
    SymbolLabel(const QString& name, int size, const QColor& color, QWidget* parent = nullptr);
    void setSymbol(const QString& name);
    void setColor(const QColor& color);
    QString symbol() const { return name_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    QString name_;
    int size_;
    QColor color_;
};

// A one-pixel line in the separator colour of the palette in use.
class PaneDivider : public QWidget {
    Q_OBJECT
public:
    explicit PaneDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Helpers of the two panes.
namespace ProcessingPaneLook {
QFont caption();      // 11
QFont smallCaption(); // 10
QFont headline();     // 13 semibold
QFont subheadline();  // 12
QFont body();         // 14
// The panes' accent blue, #4472E0.
QColor accent();
// A label of plain text in the font and colour (accents take their readable text form).
QLabel* text(const QString& value, const QFont& font, const QColor& color, QWidget* parent = nullptr, bool wrap = false);
// A fixed text through the string tables (the text is its own key).
QString localized(const QString& text);
}  // namespace ProcessingPaneLook
