#pragma once
#include <QString>
#include <QStringList>

// Region codes and their names in a given language, from ICU.
namespace RegionNames {
// The ISO region codes ICU knows, in its order.
QStringList isoRegionCodes();
// The region's display name in `localeName` ("de_DE"); empty when unknown.
QString displayName(const QString& regionCode, const QString& localeName);
}  // namespace RegionNames
