#pragma once
#include <QMetaType>
#include <QString>

// Whether the machine has a usable network path. `unknown` until the first report.
enum class NetworkStatus { online, offline, unknown };

inline QString description(NetworkStatus status) {
    switch (status) {
    case NetworkStatus::online: return QStringLiteral("Online");
    case NetworkStatus::offline: return QStringLiteral("Offline");
    case NetworkStatus::unknown: return QStringLiteral("Unknown");
    }
    return QStringLiteral("Unknown");
}

Q_DECLARE_METATYPE(NetworkStatus)
