#pragma once
// The GIF opener on giflib: Open() reads a file's GIF header (the logical screen), MakeFirstPicture()
// decodes the first image only, placed on that screen, with its transparent colour kept. Damaged or
// truncated data gives the rows decoded before the fault (the rest transparent) or no picture. A picture
// larger than Picture::kMaxPixels, or larger than the file's data could fill, is never made, and a decode
// that spends its budget (DecodeBudget.h) gives none. A screen larger than the size it is to be fitted
// into is decoded straight into a picture reduced to that size (ReducedSize), each pixel the nearest of
// the screen's, so a large screen around a small image never takes the memory of its full size. One thread at a time: the thread that made the budget.
#include "DecodeBudget.h"
#include "Picture.h"
#include "LongBinaryStream.h"

#include <memory>

struct GifFileType;

namespace platform {

class GifPicture {
public:
    // The GIF object of `file`, read from its start, or nullptr when the file is not open or is no GIF; its
    // picture is to be drawn within `fitInto` (empty: any size). `file` and `budget` must outlive the object.
    static std::unique_ptr<GifPicture> Open(const LongBinaryStream& file, QSize fitInto, const DecodeBudget& budget);
    ~GifPicture();
    GifPicture(const GifPicture&) = delete;
    GifPicture& operator=(const GifPicture&) = delete;

    // The first image as a picture; nullptr when the file has none that can be made. Decoded once.
    PicturePtr MakeFirstPicture();

private:
    struct Source;
    GifPicture(GifFileType* gif, std::unique_ptr<Source> source, QSize fitInto, const DecodeBudget& budget);
    PicturePtr DecodeFirstImage();

    GifFileType* gif_;
    std::unique_ptr<Source> source_;
    QSize fitInto_;
    const DecodeBudget& budget_;
    bool decoded_ = false;
    PicturePtr first_;
};

}  // namespace platform
