#pragma once
// A decoded picture: the pixels that a decoder produced and the picture's own size in pixels. A decoder
// may hand out fewer pixels than the picture has (a large JPEG decoded at a reduced scale for a window
// far smaller than it): Width() and Height() are still the picture's own, and whoever draws it scales
// Image() into the rectangle that those sizes call for. Immutable once made: made on the thread that
// decodes, then handed whole to the GUI thread.
#include "DecodeBudget.h"
#include "LongBinaryStream.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>

namespace platform {

class Picture;
using PicturePtr = std::shared_ptr<const Picture>;

class Picture {
public:
    // No decoder hands out more pixels than this (4 bytes each: 256 MiB), however large a file says it is.
    static constexpr int64_t kMaxPixels = int64_t(1) << 26;

    Picture(QImage image, QSize natural) : image_(std::move(image)), natural_(natural) {}

    int Width() const { return natural_.width(); }
    int Height() const { return natural_.height(); }
    const QImage& Image() const { return image_; }

private:
    QImage image_;
    QSize natural_;
};

// True when a picture of `size` may be decoded (both sides positive, at most kMaxPixels in all).
bool AcceptablePixels(QSize size);

// The size at which a picture of `natural` pixels is decoded to be drawn within `fitInto` (empty: any
// size): its own when it fits, else reduced to the least that still fills the fit, proportions kept.
QSize ReducedSize(QSize natural, QSize fitInto);

// The general picture opener: whatever format Qt's image readers know, found from the file's content,
// kept at ReducedSize for `fitInto` whatever size the file declares (decoded at it where the reader can);
// pixels the file does not give are plain (0: black, transparent or the first colour), never leftover
// memory. nullptr when the file is not open, cannot be read or decoded, is larger than kMaxPixels or than
// its data could fill, or spends its budget (DecodeBudget.h).
PicturePtr OpenAsPicture(const LongBinaryStream& file, QSize fitInto, const DecodeBudget& budget);

}  // namespace platform
