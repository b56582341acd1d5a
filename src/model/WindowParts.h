#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

class QCloseEvent;
class QLabel;
class QPainter;

// Pieces the program's windows share.
namespace WindowParts {
// Secondary text that still reads well (the secondary text token).
QColor bodyTextColor();

// A word-wrapped label in the given font and colour.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  Qt::Alignment alignment = Qt::AlignHCenter | Qt::AlignTop);

// A pane's info button, marked so: the settings window that shows the pane puts it beside the
// window's title, where the pane's own title would carry it; a pane shown alone keeps it.
void markTitleAccessory(QWidget* button);
bool isTitleAccessory(const QWidget* widget);

// A top-level window that reports every accepted close, from the title bar or the program.
class ClosingWindow : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The one close control of sheets, modals, help pages and toasts. `filled`: the circled
// cross, its disc in the secondary text colour with the cross cut through to what lies
// behind, `size` across with two pixels of room around it. `tinted`: the toast's small
// disc of secondary colour at 10 % with the cross drawn on it, `size` across. Pressed it
// dims, disabled it fades; colours follow the palette at every paint.
class CloseButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Form { filled, tinted };
    explicit CloseButton(QWidget* parent = nullptr, int size = 20, Form form = Form::filled);
    Form form() const { return form_; }
    int symbolSize() const { return size_; }
    // The whole control's opacity (a toast shows it only under the pointer).
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    Form form_;
    double opacity_ = 1.0;
};

// The card look: a rounded surface behind a group of controls.
inline constexpr qreal kCardRadius = 8;
inline constexpr int kCardPadding = 12;
// Paints a card into `rect`: `fill` (with a one-pixel `outline` when that is not transparent).
void paintCard(QPainter& painter, const QRectF& rect, const QColor& fill, qreal radius = kCardRadius,
               const QColor& outline = Qt::transparent);
// The plain card's fill under `palette`: its base at `baseShare` opacity.
QColor cardFill(const QPalette& palette, qreal baseShare = 0.5);

class Card : public QWidget {
    Q_OBJECT
public:
    // The plain card: the palette's base at `baseShare` (1 is the base itself), read at every
    // paint so it follows the palette.
    explicit Card(QWidget* parent = nullptr, qreal radius = kCardRadius, qreal baseShare = 0.5);
    // A tinted card: a fixed fill (an accent at a few percent, or transparent) and an optional hairline.
    Card(const QColor& fill, qreal radius, QWidget* parent, const QColor& outline = Qt::transparent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;  // invalid: the plain card
    QColor outline_;
    qreal radius_;
    qreal baseShare_;
};

// The field look: the palette's base and text, a soft grey hairline, rounded corners.
inline constexpr int kFieldRadius = 6;
// The hairline of fields and framed rows.
QColor fieldBorder();
// A style sheet for `selector` in the field look, from the application's palette now;
// an invalid `border` is fieldBorder().
QString fieldStyleSheet(const QString& selector, int radius = kFieldRadius, int padding = 4,
                        const QColor& border = QColor());
// Gives a text field (QLineEdit, QPlainTextEdit, ...) the field look, kept under every
// later palette.
void styleField(QWidget* field, int radius = kFieldRadius, int padding = 4);
// The field look on a row that holds a borderless field (selected by its object name),
// with its own border colour (invalid: fieldBorder()); calling it again replaces the border.
void styleFieldFrame(QWidget* frame, const QColor& border = QColor(), int radius = 8);
// Sets `sheet()` as the widget's style sheet now and again after every change of the
// application's palette (a style sheet keeps the colours it was given). Calling it again
// replaces the earlier function.
void keepStyleSheet(QWidget* widget, std::function<QString()> sheet);
// Runs `run` after every change of the application's palette while `owner` lives: for
// pictures and icons drawn once in a palette's colours.
void whenPaletteChanges(QObject* owner, std::function<void()> run);

}  // namespace WindowParts
