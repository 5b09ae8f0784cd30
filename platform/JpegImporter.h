#pragma once
// The JPEG importer: decodes a JPEG byte stream read from the file in blocks of 4096 bytes, so the file is
// never held whole. Strict: damaged data gives no picture. The same limits as every JPEG decode hold
// (JpegDecoder.h). One thread at a time.
#include "JpegDecoder.h"

namespace platform {

class JpegImporter {
public:
    static constexpr size_t kBlockSize = 4096;

    // The picture in the file's data from its start, or nullptr. The file's length bounds the size that
    // the data can claim; `fitInto` and `budget` as for JpegDecoder.
    PicturePtr OpenFromStream(const LongBinaryStream& file, QSize fitInto, const DecodeBudget& budget) const;
};

}  // namespace platform
