#include "JpegDecoder.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/mman.h>

#include <jpeglib.h>

namespace platform {

namespace {

constexpr int64_t kMaxFileBytes = int64_t(1) << 30;
// The file is read in pieces, the budget asked between them.
constexpr size_t kReadPiece = size_t(4) << 20;
// Corrupt data is reported by warnings, most of them once per scan; a file that keeps raising them is
// given up rather than worked through.
constexpr int kMaxWarnings = 1000;
constexpr QRgb kGrey = 0xff808080;

struct ErrorManager {
    jpeg_error_mgr pub;  // first: libjpeg sees only this part
    jmp_buf jump;
    bool refuseWarnings = false;
    int warnings = 0;
};

[[noreturn]] void Abandon(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (err->refuseWarnings || ++err->warnings > kMaxWarnings) Abandon(cinfo);
}

void OutputMessage(j_common_ptr) {}

// libjpeg calls its progress hook for every row of blocks it reads or writes, whatever the number of scans
// (a progressive file can carry any number, each a pass over its coefficients): the budget is asked there.
struct Progress {
    jpeg_progress_mgr pub;  // first: libjpeg sees only this part
    const DecodeBudget* budget;
};

void CheckBudget(j_common_ptr cinfo) {
    if (reinterpret_cast<Progress*>(cinfo->progress)->budget->Spent()) Abandon(cinfo);
}

// Memory for the large buffers of a decode (the file's data, the pixels) in huge pages where the system
// grants them: fresh pages cost a fault each, and on a loaded virtual machine the faults of 4 KiB pages
// made up a third of the time of showing a large photograph. Empty when the memory cannot be had.
class LargeBuffer {
public:
    static constexpr size_t kHugePage = size_t(2) << 20;

    explicit LargeBuffer(size_t bytes)
        : bytes_(Rounded(bytes)),
          data_(bytes_ ? ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED) {
        if (data_ != MAP_FAILED && bytes_ >= kHugePage) ::madvise(data_, bytes_, MADV_HUGEPAGE);
    }
    ~LargeBuffer() {
        if (data_ != MAP_FAILED) ::munmap(data_, bytes_);
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    unsigned char* Data() const { return data_ == MAP_FAILED ? nullptr : static_cast<unsigned char*>(data_); }

    // An image of `size` in memory of its own, which it gives back when the last copy of it goes.
    static QImage Image(QSize size, QImage::Format format) {
        const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
        auto* memory = new LargeBuffer(size_t(bytesPerLine) * size_t(size.height()));
        if (!memory->Data()) {
            delete memory;
            return {};
        }
        return QImage(memory->Data(), size.width(), size.height(), bytesPerLine, format,
                      [](void* owner) { delete static_cast<LargeBuffer*>(owner); }, memory);
    }

private:
    static size_t Rounded(size_t bytes) {
        const size_t unit = bytes >= kHugePage ? kHugePage : 4096;
        return (bytes + unit - 1) / unit * unit;
    }

    size_t bytes_;
    void* data_;
};

// What a decode has made so far; lives outside the frame that longjmp returns to.
struct Result {
    QImage image;
    int rows = 0;
    bool cmyk = false;
};

// Adobe's CMYK JPEGs store the inks inverted; others store them as they are.
void CmykToRgb(uchar* row, int width, bool inverted) {
    for (int x = 0; x < width; ++x, row += 4) {
        int c = row[0], m = row[1], y = row[2], k = row[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        row[0] = uchar(y * k / 255);
        row[1] = uchar(m * k / 255);
        row[2] = uchar(c * k / 255);
        row[3] = 0xff;
    }
}

// The length of the data up to the end of its last whole marker segment: a file cut inside a segment (a
// table between the scans of a progressive file, say) is cut back to where that segment starts, so that
// libjpeg meets the end of the data rather than a damaged table and shows the scans it has. Data cut
// inside a scan is kept whole; data that is not laid out in segments is left to libjpeg.
size_t WholeSegments(const unsigned char* data, size_t size) {
    size_t at = 2;  // after the start-of-image marker
    while (at + 1 < size) {
        if (data[at] != 0xFF) return size;
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) return size;  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a segment
            at += 2;
            continue;
        }
        if (at + 4 > size) return at;
        const size_t end = at + 2 + (size_t(data[at + 2]) << 8 | data[at + 3]);
        if (end > size) return at;
        at = end;
        if (marker != 0xDA) continue;
        // A scan's data runs to the next marker other than a stuffed zero or a restart.
        for (;;) {
            const auto* ff = static_cast<const unsigned char*>(std::memchr(data + at, 0xFF, size - at));
            if (!ff || ff + 1 >= data + size) return size;
            at = size_t(ff - data);
            const unsigned char next = data[at + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
            at += 2;
        }
    }
    return size;
}

int64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
    int64_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        bytes += int64_t(c.width_in_blocks) * c.height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

// Runs the decode into `result`; false when libjpeg gave up (or refused the file) on the way.
// Nothing here may hold an object with a destructor across a libjpeg call: longjmp skips them.
bool Run(jpeg_decompress_struct& cinfo, ErrorManager& err, QSize fitInto, int64_t length,
         const std::function<void(jpeg_decompress_struct*)>& attach, Result& result) {
    if (setjmp(err.jump)) return false;
    attach(&cinfo);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    const QSize natural(int(cinfo.image_width), int(cinfo.image_height));
    const int64_t declared = int64_t(cinfo.image_width) * cinfo.image_height;
    if (declared > std::min(JpegDecoder::kMaxDeclaredPixels, length * JpegDecoder::kMaxPixelsPerByte)) return false;
    if (jpeg_has_multiple_scans(&cinfo) && CoefficientBytes(cinfo) > JpegDecoder::kMaxWorkBytes) return false;
    cinfo.scale_num = JpegDecoder::ScaleEighths(natural, fitInto);
    cinfo.scale_denom = 8;
    // A reduced picture is smoothed by its reduced transform already: plain upsampling of its colours
    // lets libjpeg merge that step with the colour conversion.
    if (cinfo.scale_num < 8) cinfo.do_fancy_upsampling = FALSE;
    result.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = result.cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_calc_output_dimensions(&cinfo);
    const QSize output(int(cinfo.output_width), int(cinfo.output_height));
    if (!AcceptablePixels(output) || cinfo.output_components != 4) return false;
    result.image = LargeBuffer::Image(output, QImage::Format_RGB32);
    if (result.image.isNull()) return false;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = result.image.scanLine(int(cinfo.output_scanline));
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
        if (result.cmyk) CmykToRgb(row, output.width(), cinfo.saw_Adobe_marker);
        result.rows = int(cinfo.output_scanline);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

}  // namespace

int JpegDecoder::ScaleEighths(QSize picture, QSize fitInto) {
    if (fitInto.isEmpty() || picture.isEmpty()) return 8;
    const double need = std::min(double(fitInto.width()) / picture.width(), double(fitInto.height()) / picture.height());
    return need >= 1 ? 8 : std::clamp(int(std::ceil(need * 8)), 1, 8);
}

PicturePtr JpegDecoder::Decode(const std::function<void(jpeg_decompress_struct*)>& attach, int64_t length) const {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Abandon;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.refuseWarnings = damage_ == Damage::Refuse;
    Progress progress{};
    progress.pub.progress_monitor = CheckBudget;
    progress.budget = &budget_;
    if (setjmp(err.jump)) return nullptr;  // out of memory while the decompressor is made
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress.pub;
    cinfo.mem->max_memory_to_use = kMaxWorkBytes;

    Result result;
    const bool done = Run(cinfo, err, fitInto_, length, attach, result);
    const QSize natural(int(cinfo.image_width), int(cinfo.image_height));
    jpeg_destroy_decompress(&cinfo);
    // A decode the budget broke off shows nothing, not the rows it had made.
    if (!done && (damage_ == Damage::Refuse || budget_.Spent() || result.rows == 0)) return nullptr;
    for (int y = result.rows; y < result.image.height(); ++y) {
        std::fill_n(reinterpret_cast<QRgb*>(result.image.scanLine(y)), result.image.width(), kGrey);
    }
    return std::make_shared<const Picture>(std::move(result.image), natural);
}

PicturePtr JpegDecoder::Decode(const unsigned char* data, size_t size) const {
    if (damage_ == Damage::Accept) size = WholeSegments(data, size);
    if (size == 0) return nullptr;
    return Decode(
        [data, size](jpeg_decompress_struct* cinfo) { jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size)); },
        int64_t(size));
}

PicturePtr OpenAsJPEG(const LongBinaryStream& file, JpegDecoder::Damage damage, QSize fitInto, const DecodeBudget& budget) {
    const int64_t length = file.Length();
    const LargeBuffer data(length > 0 && length <= kMaxFileBytes ? size_t(length) : 0);
    if (!data.Data()) return nullptr;
    // The file may shrink meanwhile: what was read is what is decoded.
    size_t size = 0;
    while (size < size_t(length) && !budget.Spent()) {
        const ssize_t n = file.ReadAt(data.Data() + size, std::min(size_t(length) - size, kReadPiece), int64_t(size));
        if (n <= 0) break;
        size += size_t(n);
    }
    return size > 0 ? JpegDecoder(damage, fitInto, budget).Decode(data.Data(), size) : nullptr;
}

}  // namespace platform
