#pragma once

// Weight of a status request; only the order is used.
enum class StatePriority { low, normal, high, critical };
