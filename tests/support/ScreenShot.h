#pragma once
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// Pictures of windows, panes and overlays for review, and checks that their texts
// show in full. Every picture lands in build/<preset>/screens/<area>/<name>.png
// (the test executables live in build/<preset>/tests).
namespace screen_shot {

inline QString folder(const QString& area) {
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screens"));
    if (!area.isEmpty()) dir.setPath(dir.absoluteFilePath(area));
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

// Writes the picture; false when it could not be written.
inline bool saveImage(const QImage& picture, const QString& area, const QString& name) {
    return picture.save(folder(area) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Renders the widget at its current size (lay it out and size it first) and writes it.
inline QImage save(QWidget* widget, const QString& area, const QString& name) {
    const QImage picture = widget->grab().toImage();
    saveImage(picture, area, name);
    return picture;
}

// Empty when `text` is on a visible label or button of `window`, wholly inside the
// window and with room for all of it; else what is wrong. Painted texts are not
// widgets: views that paint their own texts check them against their own layout.
inline QString problemWith(QWidget* window, const QString& text) {
    QWidget* holder = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible()) holder = label;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible()) holder = button;
    if (!holder) return QStringLiteral("not shown");

    const QRect inWindow(holder->mapTo(window, QPoint(0, 0)), holder->size());
    if (!window->rect().contains(inWindow)) return QStringLiteral("outside the window");
    if (auto* label = qobject_cast<QLabel*>(holder)) {
        const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                             : label->fontMetrics().height();
        if (needed > label->height()) return QStringLiteral("cut off at the bottom");
        if (!label->wordWrap() && label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width())
            return QStringLiteral("cut off at the side");
    } else if (holder->sizeHint().width() > holder->width() || holder->sizeHint().height() > holder->height()) {
        return QStringLiteral("button smaller than its text");
    }
    return {};
}

inline QStringList problems(QWidget* window, const QStringList& texts) {
    QStringList found;
    for (const QString& text : texts)
        if (const QString problem = problemWith(window, text); !problem.isEmpty())
            found << QStringLiteral("\"%1\": %2").arg(text, problem);
    return found;
}

}  // namespace screen_shot
