#include "SameContent.h"

#include "FolderItem.h"
#include "LongBinaryStream.h"
#include "Thread.h"

#include <array>
#include <cstring>

namespace {

constexpr size_t kBlock = 4096;

// Fills `block` as far as the data goes; fewer bytes only at the end of the data or on an error.
size_t Fill(platform::LongBinaryStream& stream, std::array<char, kBlock>& block) {
    size_t filled = 0;
    while (filled < kBlock) {
        const size_t n = stream.ReadBlock(block.data() + filled, kBlock - filled);
        if (n == 0) break;
        filled += n;
    }
    return filled;
}

}  // namespace

bool SameContent(const QString& pathA, const QString& pathB) {
    const platform::FolderItemPtr a = platform::GetFolderItem(pathA);
    const platform::FolderItemPtr b = platform::GetFolderItem(pathB);
    if (!a || !b) return false;
    platform::LongBinaryStream streamA(*a);
    platform::LongBinaryStream streamB(*b);
    if (!streamA.IsOpen() || !streamB.IsOpen()) return false;
    std::array<char, kBlock> blockA;
    std::array<char, kBlock> blockB;
    for (;;) {
        const size_t na = Fill(streamA, blockA);
        const size_t nb = Fill(streamB, blockB);
        if (na != nb || std::memcmp(blockA.data(), blockB.data(), na) != 0) return false;
        if (na < kBlock) return !streamA.ReadError() && !streamB.ReadError();
        platform::Yield();
    }
}
