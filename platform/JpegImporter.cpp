/*
 * Feeds libjpeg from a file through one fixed buffer, refilled in place whenever the decoder runs
 * dry. OpenFromStream keeps the source on its stack, which is enough because the decode finishes
 * before it returns. Damage is refused, so the first warning leaves the callbacks by longjmp.
 */
#include "JpegImporter.h"

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace platform {

namespace {

struct StreamSource {
    jpeg_source_mgr pub;  // first: libjpeg sees only this part
    const LongBinaryStream* file;
    int64_t offset;       // of the next block
    JOCTET buffer[JpegImporter::kBlockSize];
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
    const ssize_t read = source->file->ReadAt(source->buffer, sizeof source->buffer, source->offset);
    // A read error counts as the end of the data; a short read just makes a smaller block.
    size_t n = read > 0 ? size_t(read) : 0;
    source->offset += int64_t(n);
    if (n == 0) {
        // The data ends early: an end marker lets libjpeg finish (it warns, which refuses the picture).
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        n = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* source = cinfo->src;
    // Skipping 5000 bytes with 1000 left refills once and steps over 4000 of the next 4096. At the
    // end of the file the refill's warning jumps out of this loop.
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= size_t(count);
    }
}

void TermSource(j_decompress_ptr) {}

}  // namespace

PicturePtr JpegImporter::OpenFromStream(const LongBinaryStream& file, QSize fitInto, const DecodeBudget& budget) const {
    if (!file.IsOpen()) return nullptr;
    // Zeroed: reading starts at offset 0, and the empty buffer makes libjpeg ask for a block
    // first.
    StreamSource source{};
    source.file = &file;
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInputBuffer;
    source.pub.skip_input_data = SkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    return JpegDecoder(JpegDecoder::Damage::Refuse, fitInto, budget).Decode([&source](jpeg_decompress_struct* cinfo) {
        cinfo->src = &source.pub;
    }, file.Length());
}

}  // namespace platform
