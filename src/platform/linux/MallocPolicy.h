#pragma once
#include <cstddef>

// How the C library's allocator treats large blocks, set once at start.
//
// By default glibc maps a block of 128 KB or more on its own, but each such block it
// frees raises that threshold to the block's size (up to 32 MB), and the heap's trim
// threshold with it. After the first multi-megabyte buffer (a settings or history
// encoding), every later one comes from the heap instead: freed, its pages stay
// resident, and the high-water mark of each thread's heap creeps up dictation after
// dictation. A fixed threshold keeps large blocks mapped on their own, so freeing one
// gives its memory back at once.
namespace MallocPolicy {
inline constexpr std::size_t kMapThresholdBytes = 256 * 1024;

// Idempotent; harmless under an allocator other than glibc's (a sanitizer's).
void returnLargeBlocks();
}  // namespace MallocPolicy
