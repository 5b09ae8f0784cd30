#pragma once
// The JPEG importer: decodes a JPEG byte stream read through a LongBinaryStream in blocks of 4096 bytes,
// so the file is never held whole. Strict: damaged data gives no picture. The same limits as every JPEG
// decode hold (JpegDecoder.h). One thread at a time.
#include "JpegDecoder.h"
#include "LongBinaryStream.h"

namespace platform {

class JpegImporter {
public:
    static constexpr size_t kBlockSize = 4096;

    // The picture in the data from the stream's current position on, or nullptr. `length`: the bytes the
    // stream holds (the file's length), which bound the size that the data can claim; `fitInto` as for
    // JpegDecoder.
    PicturePtr OpenFromStream(LongBinaryStream& stream, int64_t length, QSize fitInto = {}) const;
};

}  // namespace platform
