// The procfs files the performance report reads: a thread's stat line, the status
// file and the uptime, as the kernel (or anything posing as /proc) gives them.
#include "FuzzSupport.h"
#include "diagnostics/ProcessStats.h"

#include <cmath>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw = fuzz::bytes(data, size);
    if (const std::optional<qint64> ticks = ProcessStats::ticksFromStat(raw)) FUZZ_CHECK(*ticks >= 0);
    if (const std::optional<double> mb = ProcessStats::residentMBFromStatus(raw))
        FUZZ_CHECK(std::isfinite(*mb) && *mb >= 0);
    if (const std::optional<double> up = ProcessStats::uptimeFromText(raw)) FUZZ_CHECK(std::isfinite(*up) && *up >= 0);
    return 0;
}
