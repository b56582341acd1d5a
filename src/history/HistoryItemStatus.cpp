/*
 * Converts a status to its stored text and back through one shared table, so both directions use
 * the same spelling.
 */
#include "history/HistoryItemStatus.h"

#include <array>
#include <utility>

namespace {
const std::array<std::pair<HistoryItemStatus, const char*>, 3> kRawValues{{
    {HistoryItemStatus::pending, "Pending"},
    {HistoryItemStatus::completed, "Completed"},
    {HistoryItemStatus::failed, "Failed"},
}};
}  // namespace

namespace HistoryItemStatuses {
QString rawValue(HistoryItemStatus status) {
    for (const auto& [s, raw] : kRawValues)
        if (s == status) return QString::fromLatin1(raw);
    // A status without a row in the table yields a null string, so a new status needs its own row.
    return {};
}

std::optional<HistoryItemStatus> fromRawValue(const QString& raw) {
    for (const auto& [s, value] : kRawValues)
        if (raw == QLatin1String(value)) return s;
    return std::nullopt;
}
}  // namespace HistoryItemStatuses
