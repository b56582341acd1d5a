#include "app/SheetWindow.h"

#include "app/FixedWindow.h"

#include <QWidget>

Qt::WindowFlags SheetWindow::flags() {
    // A fixed window's buttons (neither maximise nor minimise), as a dialog.
    return (FixedWindow::flags() & ~Qt::WindowType_Mask) | Qt::Dialog;
}

void SheetWindow::apply(QWidget* sheet, const QString& title) {
    sheet->setWindowFlags(flags());
    sheet->setWindowTitle(title);
}
