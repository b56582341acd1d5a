#pragma once
#include "catalogs/Style.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;
class StyleManager;

// The list of the style picker: every style of the library, one highlighted. Up and
// Down move the highlight (no wrap), Return chooses it, Escape cancels; a click
// chooses the row clicked. It never closes its window itself.
class StyleSelectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    StyleSelectionView(StyleManager* styles, std::function<void(const Style&)> onSelect, std::function<void()> onCancel,
                       QWidget* parent = nullptr);

    int selectedIndex() const { return selected_; }
    // The row under a point of the view, if any.
    int rowAt(const QPoint& point) const;
    QSize sizeHint() const override;
    // As tall as all its rows: the window scrolls it rather than squeezing it.
    QSize minimumSizeHint() const override;

signals:
    // The keyboard moved the highlight to this row.
    void highlightMoved(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void clamp();

    StyleManager* styles_;
    std::function<void(const Style&)> onSelect_;
    std::function<void()> onCancel_;
    int selected_ = 0;
};

// The floating window that carries the list: frameless, on top, 300 x 400, rounded.
// show() places it at a point (kept on the screen), activates it and gives the list
// the keyboard; it closes after a choice, on Escape and when it loses activation.
class StyleSelectionWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 400;

    explicit StyleSelectionWindow(StyleManager* styles = nullptr, QWidget* parent = nullptr);

    void show(const QPoint& at, std::function<void(const Style&)> onSelect, std::function<void()> onCancel = {});
    StyleSelectionView* list() const { return view_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void finish(const std::function<void()>& report);

    StyleManager* styles_;
    QScrollArea* scroll_ = nullptr;
    QPointer<StyleSelectionView> view_;
    std::function<void()> onCancel_;
    bool finished_ = true;
};
