#pragma once
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// Pictures of the small windows for review, and checks that their texts show in full.
namespace window_shot {

// Writes build/<preset>/screens/<name>.png (the tests live in build/<preset>/tests).
inline QImage save(QWidget* window, const QString& name) {
    const QImage picture = window->grab().toImage();
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screens"));
    dir.mkpath(QStringLiteral("."));
    picture.save(dir.absoluteFilePath(name + QStringLiteral(".png")));
    return picture;
}

// Empty when `text` is on a visible label or button of `window`, wholly inside the
// window and with room for all of it; else what is wrong.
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

}  // namespace window_shot
