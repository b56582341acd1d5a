#pragma once
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class QLayout;

// Small pieces the Account and Privacy panes build from.
namespace AccountPaneParts {

// A symbol painted at its size in a colour token; follows palette changes, since
// the colour is looked up again at every paint.
class Symbol : public QWidget {
public:
    Symbol(const QString& name, int size, const QColor& color, QWidget* parent = nullptr, int frameWidth = 0);
    void setSymbol(const QString& name, const QColor& color);
    const QString& name() const { return name_; }
    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    int size_;
    QColor color_;
    int frameWidth_;
};

// Text from outside (the service): never read as markup, cut short with an
// ellipsis when it does not fit, the whole of it in the tooltip.
class ServiceText : public QLabel {
public:
    explicit ServiceText(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString full_;
};

// A rounded box with a fill and an outline (either may be transparent) around `content`.
class TintedBox : public QWidget {
public:
    TintedBox(QLayout* content, QWidget* parent = nullptr);
    void setLook(const QColor& fill, const QColor& outline, double outlineWidth, double radius = 8);
    // Filled with the palette's control background, whichever palette is in use when it paints.
    void setControlLook(const QColor& outline, double outlineWidth, double radius = 8);
    QColor outline() const { return outline_; }
    double outlineWidth() const { return outlineWidth_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor fill_ = Qt::transparent;
    QColor outline_ = Qt::transparent;
    double outlineWidth_ = 0;
    double radius_ = 8;
    bool controlFill_ = false;
};

// A plain-text label in a font and colour token; `wrap` lets it grow downwards.
QLabel* text(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap = false);
// `color` at `alpha` (0 to 1).
QColor withAlpha(QColor color, double alpha);
// The palette's control background (fields, cards).
QColor controlBackground();
}  // namespace AccountPaneParts
