#pragma once
#include <QHash>
#include <QString>

// Reads a localisation table of lines `"key" = "value";` with /* */ and //
// comments and the usual backslash escapes. Malformed entries are skipped.
namespace StringsFile {
QHash<QString, QString> parse(const QString& text);
QHash<QString, QString> load(const QString& path);
}  // namespace StringsFile
