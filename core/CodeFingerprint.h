#pragma once
// The file fingerprint and the file-name functions of the Code module. GUI thread only; the fingerprint
// yields, so it runs on a cooperative thread or the main context alike.
#include "FolderItem.h"
#include "LongBinaryStream.h"
#include "ParallelCrc.h"
#include "Thread.h"

#include <QString>
#include <cstdint>

namespace Code {

// The fingerprint of the file at `path`: 8 upper-case hex digits of the standard CRC-32 of its data, or
// the empty text when the path names nothing, the file is empty, or its data cannot be read. Yields
// once per 4096-byte block.
QString CalcCRC(const QString& path);
// The same for a file already opened on `stream`, which must accept only a regular file.
QString CalcCRC(platform::LongBinaryStream& stream);
// The fingerprint text of a finished CRC value.
QString CrcText(uint32_t crc);

// Reads the data of `stream`, opened on a regular file only (a symbolic link is not followed), to its end
// in blocks of 4096 bytes, yielding once per block, and gives its fingerprint text; the empty text when the
// stream did not open, the file is empty, or a read fails (the CRC of the bytes that did come is not the
// file's). afterBlock(n) is called after every read inside the loop with the number of bytes just read (0
// for the read that finds the end). A large file's blocks are read and summed ahead by helper OS threads
// (platform::ParallelCrc); the blocks, the calls and the yields come as for any other file.
template <class AfterBlock>
QString Fingerprint(platform::LongBinaryStream& stream, AfterBlock&& afterBlock) {
    constexpr size_t kBlockSize = 4096;
    if (!stream.IsOpen() || stream.Length() < 1) return {};
    platform::ParallelCrc crc(stream);
    size_t n = crc.Next(kBlockSize);
    while (n > 0) {
        n = crc.Next(kBlockSize);
        afterBlock(n);
        platform::Yield();
    }
    if (crc.ReadError()) return {};
    return CrcText(static_cast<uint32_t>(crc.Crc()));
}

QString FindExt(const QString& name);                       // "photo.JPG" -> "jpg"; no point -> ""
int InstrRev(const QString& source, const QString& find);   // 1-based, ignoring case; 0 when absent
bool IgnoreItem(const platform::FolderItem& f);             // the folder import's skip list
// The same for an entry whose name and length (0 for all but a regular file) its folder's listing gave.
bool IgnoreItem(const QString& name, int64_t length);

}  // namespace Code
