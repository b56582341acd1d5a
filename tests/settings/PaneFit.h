#pragma once
// What a user would find out of place in the pane the settings content shows.
#include "settings/SettingsView.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

// What of the pane a user would find out of place: a widget past the page's sides, a text cut at
// its side, a box nested in the page that leaves the window's height unused.
inline QStringList paneFitProblems(SettingsView& view) {
    QStringList found;
    QWidget* pane = view.currentPane();
    QWidget* page = view.detailArea()->viewport();
    const int right = page->width();
    for (QWidget* w : pane->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(pane) || w->isWindow() || w->width() <= 0) continue;
        // Inside a nested scrolled box only its own viewport counts.
        bool nested = false;
        for (QWidget* p = w->parentWidget(); p && p != pane; p = p->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(p) && p != w) nested = true;
        if (nested) continue;
        const QRect at(w->mapTo(page, QPoint(0, 0)), w->size());
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                       : w->objectName();
        if (at.left() < 0 || at.right() >= right)
            found << QStringLiteral("%1 spans x %2..%3 of %4").arg(name).arg(at.left()).arg(at.right()).arg(right);
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty() && !label->wordWrap() &&
                                                    label->textFormat() != Qt::RichText && label->toolTip().isEmpty()) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (needed > label->contentsRect().width() + 1)
                found << QStringLiteral("\"%1\" needs %2 of %3").arg(label->text()).arg(needed).arg(
                    label->contentsRect().width());
        }
    }
    // A box in the pane that scrolls its own list while the window has room under the pane hides
    // what the user could see.
    const int paneBottom = pane->mapTo(page, QPoint(0, pane->height())).y();
    for (QAbstractScrollArea* box : pane->findChildren<QAbstractScrollArea*>()) {
        if (!box->isVisibleTo(pane) || box->verticalScrollBar()->maximum() == 0) continue;
        if (view.detailArea()->verticalScrollBar()->maximum() > 0)
            found << QStringLiteral("%1 scrolls inside a page that scrolls too").arg(box->objectName());
        else if (page->height() - paneBottom > 40 && box->height() < box->maximumHeight())
            found << QStringLiteral("%1 scrolls in %2 px with %3 px free under the pane")
                         .arg(box->objectName())
                         .arg(box->height())
                         .arg(page->height() - paneBottom);
    }
    return found;
}
