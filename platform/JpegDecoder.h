#pragma once
// JPEG decoding on libjpeg-turbo for files nobody vouches for. Whatever the data, a decode ends with a
// picture, a partial one, or nullptr: never a crash, a hang or an allocation of gigabytes. A file that
// declares more than kMaxDeclaredPixels or more than kMaxPixelsPerByte for each of its bytes, one whose
// decoded pixels would exceed Picture::kMaxPixels, or a progressive file whose coefficients would need
// more than kMaxWorkBytes gives nullptr; so does a decode that spends its budget (DecodeBudget.h), however
// many scans the file holds.
//
// Damaged data, when accepted, is decoded as far as it goes: a truncated file keeps its full size with the
// missing part grey, and a decode that breaks off part way keeps the rows it made, the rest grey.
//
// A picture larger than the size it is to be fitted into is decoded at a reduced scale (libjpeg's M/8
// scaling, never below what the fit needs), which makes a large photograph many times quicker to show.
// Any one thread at a time: the thread that made the budget.
#include "DecodeBudget.h"
#include "Picture.h"
#include "LongBinaryStream.h"

#include <QSize>
#include <cstddef>
#include <cstdint>
#include <functional>

struct jpeg_decompress_struct;

namespace platform {

class JpegDecoder {
public:
    enum class Damage { Accept, Refuse };
    static constexpr int64_t kMaxDeclaredPixels = int64_t(1) << 28;
    static constexpr long kMaxWorkBytes = 512L << 20;
    // A complete file holds at least one bit for every 8 x 8 block (the least a scan can spend on one),
    // so it holds at most 512 pixels a byte; eight times as many leaves room for files cut short.
    static constexpr int64_t kMaxPixelsPerByte = 4096;

    // `fitInto`: the largest size at which the picture will be drawn; an empty size decodes at full scale.
    // `budget` must outlive the decoder.
    JpegDecoder(Damage damage, QSize fitInto, const DecodeBudget& budget)
        : damage_(damage), fitInto_(fitInto), budget_(budget) {}

    // `attach` installs the data source on the decompressor; it is called once, before the header is read,
    // and may report a fault through libjpeg's error manager. `length`: the bytes the source holds.
    PicturePtr Decode(const std::function<void(jpeg_decompress_struct*)>& attach, int64_t length) const;
    PicturePtr Decode(const unsigned char* data, size_t size) const;

    // The M of the M/8 scale at which a picture of `picture` pixels is decoded to be drawn within
    // `fitInto`: the smallest that still gives at least the pixels the fit draws, 8 when it needs them all.
    static int ScaleEighths(QSize picture, QSize fitInto);

private:
    Damage damage_;
    QSize fitInto_;
    const DecodeBudget& budget_;
};

// The JPEG opener: reads the whole file and decodes it; nullptr when the file is not open, cannot be read
// (or is over 1 GiB) or gives no picture within the budget.
PicturePtr OpenAsJPEG(const LongBinaryStream& file, JpegDecoder::Damage damage, QSize fitInto, const DecodeBudget& budget);

}  // namespace platform
