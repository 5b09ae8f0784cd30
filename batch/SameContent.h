#pragma once
// Byte-for-byte comparison of two files' data, for confirming that equal fingerprints mean equal content.
#include <QString>

// True when the files at the two absolute paths can both be read to the end and hold the same bytes.
// Reads both in 4096-byte blocks and yields once per block; a file that is missing, unreadable or fails
// mid-way compares unequal.
bool SameContent(const QString& pathA, const QString& pathB);
