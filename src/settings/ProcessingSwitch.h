#pragma once
#include <QColor>
#include <QWidget>

// The panes' on/off switch: a pill with a knob, tinted when on. `toggled` reports
// user clicks (mouse, Space) only; setChecked shows a value without reporting it.
class ProcessingSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 38;
    static constexpr int kHeight = 22;

    explicit ProcessingSwitch(QWidget* parent = nullptr);

    bool isChecked() const { return checked_; }
    void setChecked(bool checked);
    QColor tint() const { return tint_; }
    void setTint(const QColor& tint);
    // Flips the switch as a user click does, and reports it.
    void click();

    QSize sizeHint() const override { return {kWidth, kHeight}; }

signals:
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool checked_ = false;
    QColor tint_;
};
