#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct ToneItem {
    QString key;
    QString label;
    QString description;
    friend bool operator==(const ToneItem&, const ToneItem&) = default;
};

struct ToneGroup {
    QString key;
    QString label;
    QList<ToneItem> items;
    friend bool operator==(const ToneGroup&, const ToneGroup&) = default;
};

// The tone catalogue's wire and stored forms, apart from the service that fetches them.
namespace ToneCatalog {
// The groups of a catalogue reply in the fixed group order, keys filled in;
// nullopt with `error` set when the body does not decode.
std::optional<QList<ToneGroup>> parseReply(const QByteArray& body, QString* error = nullptr);
// The stored form: an array of groups, each with its key as an extra member.
QByteArray encodeCache(const QList<ToneGroup>& groups);
std::optional<QList<ToneGroup>> decodeCache(const QByteArray& data, QString* error = nullptr);
}  // namespace ToneCatalog
