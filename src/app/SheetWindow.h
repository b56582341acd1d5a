#pragma once
#include <QString>
#include <Qt>

class QWidget;

// A fixed-size sheet over another window: a dialog the window manager offers no
// maximise or minimise button for (whatever it makes of the size hints), whose
// window title is the sheet's own title.
class SheetWindow {
public:
    static Qt::WindowFlags flags();
    // Before the sheet is shown.
    static void apply(QWidget* sheet, const QString& title);
};
