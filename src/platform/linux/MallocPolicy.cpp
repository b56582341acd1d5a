#include "platform/linux/MallocPolicy.h"

#include <malloc.h>

namespace MallocPolicy {
void returnLargeBlocks() {
    // Setting the threshold also fixes it (and the trim threshold): glibc no longer raises either.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThresholdBytes));
}
}  // namespace MallocPolicy
