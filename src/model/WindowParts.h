#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

class QCloseEvent;
class QLabel;

// Pieces the program's windows share.
namespace WindowParts {
// Secondary text that still reads well (the secondary text token).
QColor bodyTextColor();

// A word-wrapped label in the given font and colour.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  Qt::Alignment alignment = Qt::AlignHCenter | Qt::AlignTop);

// A top-level window that reports every accepted close, from the title bar or the program.
class ClosingWindow : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;
};
}  // namespace WindowParts
