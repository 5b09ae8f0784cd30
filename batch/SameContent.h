#pragma once
// Byte-for-byte comparison of two files' data, for confirming that equal fingerprints mean equal content.
#include "LongBinaryStream.h"

#include <QString>

// True when the file at the absolute path `path` and the data of `data` (a stream at its start) can both
// be read to the end and hold the same bytes. Reads both in 4096-byte blocks and yields once per block; a
// file that is missing, unreadable or fails mid-way compares unequal.
bool SameContent(const QString& path, platform::LongBinaryStream& data);
