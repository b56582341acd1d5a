#pragma once
#include "platform/PcmBuffer.h"

#include <array>
#include <memory>

// The buffers a consumer was handed lately, by identity, so that a buffer that
// arrives by two roads counts once. Holds weak references only: a buffer that is
// gone never matches a new one, whatever its address. Not locked: the owner
// serialises the calls.
class SeenBuffers {
public:
    static constexpr int kCapacity = 32;

    // True the first time `buffer` is seen (it is remembered then), false after.
    bool firstSight(const PcmBufferRef& buffer) {
        for (const std::weak_ptr<const PcmBuffer>& seen : seen_)
            if (!seen.owner_before(buffer) && !buffer.owner_before(seen) && !seen.expired()) return false;
        seen_[next_] = buffer;
        next_ = (next_ + 1) % kCapacity;
        return true;
    }

private:
    std::array<std::weak_ptr<const PcmBuffer>, kCapacity> seen_;
    int next_ = 0;
};
