#pragma once
#include <QString>

// Weight of a status request; only the order is used.
enum class StatePriority { low, normal, high, critical };

inline QString statePriorityName(StatePriority priority) {
    switch (priority) {
    case StatePriority::low: return QStringLiteral("low");
    case StatePriority::normal: return QStringLiteral("normal");
    case StatePriority::high: return QStringLiteral("high");
    case StatePriority::critical: return QStringLiteral("critical");
    }
    return {};
}
