#pragma once
#include <QAbstractButton>

// A switch drawn as a check box: a 14-pixel square symbol (ticked in the accent
// colour when on, an empty square in the secondary colour when off) and the label,
// 8 apart. The whole button, label included, flips it. Used by several panes.
class CheckboxToggle : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSymbol = 14;
    static constexpr int kSpacing = 8;
    explicit CheckboxToggle(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};
