#include "JpegImporter.h"

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace platform {

namespace {

struct StreamSource {
    jpeg_source_mgr pub;  // first: libjpeg sees only this part
    LongBinaryStream* stream;
    JOCTET buffer[JpegImporter::kBlockSize];
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
    size_t n = source->stream->ReadBlock(source->buffer, sizeof source->buffer);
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

PicturePtr JpegImporter::OpenFromStream(LongBinaryStream& stream, int64_t length, QSize fitInto) const {
    if (!stream.IsOpen()) return nullptr;
    StreamSource source{};
    source.stream = &stream;
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInputBuffer;
    source.pub.skip_input_data = SkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    return JpegDecoder(JpegDecoder::Damage::Refuse, fitInto).Decode([&source](jpeg_decompress_struct* cinfo) {
        cinfo->src = &source.pub;
    }, length);
}

}  // namespace platform
