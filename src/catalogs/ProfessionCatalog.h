#pragma once
#include "catalogs/Profession.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The profession catalogue's wire and stored forms, apart from the service that fetches them.
namespace ProfessionCatalog {
// The catalogue reply, mapped and sorted; nullopt with `error` set when it does not decode.
std::optional<QList<Profession>> parseReply(const QByteArray& body, QString* error = nullptr);
// "general" first, the rest by label; stable.
void sortProfessions(QList<Profession>& professions);
QByteArray encodeCache(const QList<Profession>& professions);
std::optional<QList<Profession>> decodeCache(const QByteArray& data);
}  // namespace ProfessionCatalog
