#pragma once
// The standard CRC-32 (the one zlib computes), continued over a slice of a buffer.
#include <cstddef>
#include <cstdint>

namespace platform {

// Returns the running CRC after bytes[offset .. offset+length), given the running value `crc` (0 to start).
int32_t Crc32_MemoryBlock(const void* bytes, size_t offset, size_t length, int32_t crc);

}  // namespace platform
