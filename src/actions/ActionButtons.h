#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QString>

// The small painted controls of the actions page and its sheets.

// A symbol without button chrome.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(QString symbol, int size, QColor color, QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    void setSymbolColor(const QColor& color);
    QSize sizeHint() const override { return {size_ + 4, size_ + 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int size_;
    QColor color_;
};

// Icon and text, both white, on a filled rounded rectangle. While busy the icon
// gives way to a small spinner ring.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    PillButton(QString symbol, const QString& text, QColor fill, int iconSize, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor fill_;
    int iconSize_;
    bool busy_ = false;
};

// The switch: reports a click; what it shows is set from outside.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
};

// A small still ring standing for work under way.
class SpinnerMark : public QWidget {
    Q_OBJECT
public:
    SpinnerMark(int size, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    QColor color_;
};
