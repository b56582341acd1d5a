#include "app/SheetWindow.h"

#include <QWidget>

Qt::WindowFlags SheetWindow::flags() {
    // Customised: only what is named here, so neither maximise nor minimise.
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void SheetWindow::apply(QWidget* sheet, const QString& title) {
    sheet->setWindowFlags(flags());
    sheet->setWindowTitle(title);
}
