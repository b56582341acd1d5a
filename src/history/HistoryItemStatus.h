#pragma once
#include <QString>
#include <optional>

// Where a history record stands. The raw values are the stored form.
enum class HistoryItemStatus { pending, completed, failed };

namespace HistoryItemStatuses {
QString rawValue(HistoryItemStatus status);
// Exact, case-sensitive; anything else is no status.
std::optional<HistoryItemStatus> fromRawValue(const QString& raw);
}  // namespace HistoryItemStatuses
