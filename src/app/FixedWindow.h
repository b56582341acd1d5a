#pragma once
#include <QSize>
#include <QString>
#include <Qt>

class QWidget;

// A top-level window of one size (the wizard, the sign-in window, the hotkey capture, the
// cursor test, the no-tray notice): the window manager offers to move and close it, never to
// maximise or minimise it. Sheets and alerts over another window are SheetWindow's.
class FixedWindow {
public:
    // Customised, so only what is named here: a plain Qt window gets both buttons whatever its size.
    static Qt::WindowFlags flags();
    // Before the window is shown: the flags (a stays-on-top one stays so), the title and the size.
    static void apply(QWidget* window, const QString& title, QSize size);
};
