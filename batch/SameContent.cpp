#include "SameContent.h"

#include "FolderItem.h"
#include "Thread.h"

#include <array>
#include <cstring>

namespace {
constexpr size_t kBlock = 4096;
}  // namespace

bool SameContent(const QString& path, platform::LongBinaryStream& streamB) {
    const platform::FolderItemPtr a = platform::GetFolderItem(path);
    if (!a) return false;
    platform::LongBinaryStream streamA(*a);
    if (!streamA.IsOpen() || !streamB.IsOpen()) return false;
    std::array<char, kBlock> blockA;
    std::array<char, kBlock> blockB;
    for (;;) {
        // A block comes whole; fewer bytes only at the end of the data or on an error.
        const size_t na = streamA.ReadBlock(blockA.data(), kBlock);
        const size_t nb = streamB.ReadBlock(blockB.data(), kBlock);
        if (na != nb || std::memcmp(blockA.data(), blockB.data(), na) != 0) return false;
        if (na < kBlock) return !streamA.ReadError() && !streamB.ReadError();
        platform::Yield();
    }
}
