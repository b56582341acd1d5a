#pragma once
#include "history/HistoryView.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// The separate history window, "Wispertail History": the history view as its whole
// content. Going inactive posts "StopHistoryPlayback".
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Wispertail History");
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 600;

    explicit HistoryWindow(HistoryView::Dependencies dependencies = {}, QWidget* parent = nullptr);
    HistoryView* view() const { return view_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    HistoryView* view_;
    NotificationCenter* notifications_;
};

class HistoryWindowController : public QObject {
    Q_OBJECT
public:
    static HistoryWindowController& shared();
    // Opens the window, or brings the open one forward.
    void showWindow();
    HistoryWindow* window() const { return window_; }

private:
    QPointer<HistoryWindow> window_;
};
