#pragma once
#include "catalogs/Style.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>
#include <optional>

class QComboBox;

// Fills a style menu with the library's sections: a disabled header per category,
// then its styles, each carrying its identifier's text. `noneItem` adds a first item
// standing for no style (data empty). The item of `selected` is shown; no item
// matching leaves the menu without a selection (index -1).
namespace StylePickerMenu {
void fill(QComboBox* menu, const QList<QPair<QString, QList<Style>>>& groups, const std::optional<QUuid>& selected,
          const QString& noneItem = {});
// The identifier an item stands for; none for the "None" item or a header.
std::optional<QUuid> styleAt(QComboBox* menu, int index);
}  // namespace StylePickerMenu
