#pragma once
#include <QString>
#include <QtGlobal>

// One playable sound of the catalogue.
struct SystemSound {
    quint32 id = 0;
    QString name;  // file name with extension
    QString path;  // folder path (ending in "/") + name

    // "my_alert.wav" -> "My Alert"; names containing "td_default" -> "Default".
    QString displayName() const;

    friend bool operator==(const SystemSound& a, const SystemSound& b) {
        return a.id == b.id && a.name == b.name && a.path == b.path;
    }
};
