#include "Crc32.h"

#include <isa-l/crc.h>

namespace platform {

int32_t Crc32_MemoryBlock(const void* bytes, size_t offset, size_t length, int32_t crc) {
    // ISA-L's gzip CRC is zlib's crc32 (same polynomial, reflection and inversions), about twice as fast.
    const auto* start = static_cast<const unsigned char*>(bytes) + offset;
    return static_cast<int32_t>(crc32_gzip_refl(static_cast<uint32_t>(crc), start, length));
}

}  // namespace platform
