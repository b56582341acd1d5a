#pragma once
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <optional>

// One playable sound of the catalogue.
struct SystemSound {
    quint32 id = 0;
    QString name;  // file name with extension
    QString path;  // folder path (ending in "/") + name

    // "my_alert.wav" -> "My Alert"; names containing "td_default" -> "Default".
    QString displayName() const;

    // A stored number (settings, the cached catalogue) that is a whole number:
    // an integer, or a real without a fraction; none for anything else.
    static std::optional<qint64> storedWholeNumber(const QVariant& value);
    // A stored number usable as an identifier: whole and within 32 unsigned bits.
    static std::optional<quint32> storedID(const QVariant& value);

    friend bool operator==(const SystemSound& a, const SystemSound& b) {
        return a.id == b.id && a.name == b.name && a.path == b.path;
    }
};
