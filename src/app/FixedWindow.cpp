/*
 * Turns a widget into a fixed-size window; since setWindowFlags replaces every flag, apply reads
 * the stays-on-top bit first and adds it back.
 */
#include "app/FixedWindow.h"

#include <QWidget>

Qt::WindowFlags FixedWindow::flags() {
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void FixedWindow::apply(QWidget* window, const QString& title, QSize size) {
    const bool onTop = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    window->setWindowFlags(flags() | (onTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()));
    window->setWindowTitle(title);
    window->setFixedSize(size);
}
