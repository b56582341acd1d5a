#pragma once
// Whether the settings window shows the user where they are: the sidebar's row of the pane shown.
#include "settings/SettingsSidebar.h"
#include "settings/SettingsView.h"
#include "support/ScreenShot.h"

#include <QStringList>

// The selected row of the sidebar shows as selected: it is there, wholly in the list's visible
// area (not scrolled away, not under the footer), its shape 3:1 off the sidebar (measured on a
// row that is neither selected nor hovered), its name 4.5:1 on its fill, in both palettes.
// `window` is the widget the pictures are taken of (the view itself, or the window holding it).
inline QStringList selectedRowProblems(QWidget* window, const SettingsView& view) {
    const SettingsSidebar& sidebar = *view.sidebar();
    SettingsSidebar::Row selected, other;
    for (const auto& row : sidebar.rows()) {
        if (row.name == view.selectedSidebarItem()) selected = row;
        else if (row.name != view.hoveredSidebarItem() && sidebar.listArea().contains(row.rect) && other.name.isEmpty())
            other = row;
    }
    if (selected.name.isEmpty())
        return {QStringLiteral("the sidebar has no row for the pane shown, \"%1\"").arg(view.selectedSidebarItem())};
    if (!sidebar.listArea().contains(selected.rect))
        return {QStringLiteral("the selected row \"%1\" lies at y %2..%3, outside the list's area 0..%4")
                    .arg(selected.text)
                    .arg(selected.rect.top())
                    .arg(selected.rect.bottom())
                    .arg(sidebar.listArea().bottom())};
    if (other.name.isEmpty()) return {QStringLiteral("no unselected row in view to compare with")};
    const auto inWindow = [&](const QRect& r) { return QRect(sidebar.mapTo(window, r.topLeft()), r.size()); };
    QStringList found;
    screen_shot::inBothPalettes(window, [&](const QImage& picture, const QString& paletteName) {
        if (const QString problem =
                screen_shot::selectionProblem(picture, inWindow(selected.textRect), inWindow(other.textRect),
                                              QStringLiteral("selected row \"%1\"").arg(selected.text), paletteName);
            !problem.isEmpty())
            found << problem;
    });
    return found;
}
