/*
 * Builds the entries of a style combo box and reads an entry back as an identifier; the two
 * functions meet only in the identifier text stored as item data.
 */
#include "settings/StylePickerMenu.h"

#include "settings/ProcessingPaneParts.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace StylePickerMenu {

void fill(QComboBox* menu, const QList<QPair<QString, QList<Style>>>& groups, const std::optional<QUuid>& selected,
          const QString& noneItem) {
    const QSignalBlocker block(menu);
    menu->clear();
    int current = -1;
    if (!noneItem.isEmpty()) {
        menu->addItem(noneItem, QString());
        if (!selected) current = 0;
    }
    for (const auto& group : groups) {
        PaneParts::addSectionHeader(menu, PaneParts::styleGroupTitle(group.first));
        for (const Style& style : group.second) {
            menu->addItem(style.name, styleUuidText(style.id));
            // The last index, not a style counter, since headers take indexes too; the first match
            // wins.
            if (selected && style.id == *selected && current < 0) current = menu->count() - 1;
        }
    }
    // Set even at -1, because an empty combo box selects the first item added to it.
    menu->setCurrentIndex(current);
}

std::optional<QUuid> styleAt(QComboBox* menu, int index) {
    const QString text = menu->itemData(index).toString();
    if (text.isEmpty()) return std::nullopt;
    const QUuid id(text);
    if (id.isNull()) return std::nullopt;
    return id;
}

}  // namespace StylePickerMenu
