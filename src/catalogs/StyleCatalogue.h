#pragma once
#include "catalogs/Style.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One group of the style catalogue, its items already mapped to styles.
struct StyleCatalogueGroup {
    QString label;
    QList<Style> items;
    friend bool operator==(const StyleCatalogueGroup&, const StyleCatalogueGroup&) = default;
};

// The style catalogue reply and the stored style and rule lists, apart from the manager.
namespace StyleCatalogue {
// None when the body is not the catalogue's shape.
std::optional<QList<StyleCatalogueGroup>> decodeCatalogue(const QByteArray& body, QString* error = nullptr);
// Stored arrays: bad elements are skipped; none when there is no data or it is not an array.
std::optional<QList<Style>> decodeStyles(const std::optional<QByteArray>& data);
std::optional<QList<AppTranslationRule>> decodeRules(const std::optional<QByteArray>& data);
QByteArray encodeStyles(const QList<Style>& styles);
QByteArray encodeRules(const QList<AppTranslationRule>& rules);
}  // namespace StyleCatalogue
