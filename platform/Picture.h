#pragma once
// A decoded picture: the pixels that a decoder produced and the picture's own size in pixels. A decoder
// may hand out fewer pixels than the picture has (a large JPEG decoded at a reduced scale for a window
// far smaller than it): Width() and Height() are still the picture's own, and whoever draws it scales
// Image() into the rectangle that those sizes call for. Immutable once made; GUI thread only.
#include "FolderItem.h"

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

// The general picture opener: whatever format Qt's image readers know, found from the file's content
// and name; nullptr when the file cannot be read or decoded or is larger than kMaxPixels.
PicturePtr OpenAsPicture(const FolderItem& file);

}  // namespace platform
