#pragma once
// The GIF opener on giflib: Open() reads a file's GIF header (the logical screen), MakeFirstPicture()
// decodes the first image only, placed on that screen, with its transparent colour kept. Damaged or
// truncated data gives the rows decoded before the fault (the rest transparent) or no picture. A picture
// larger than Picture::kMaxPixels, or larger than the file's data could fill, is never made. One thread
// at a time.
#include "Picture.h"

#include <memory>

struct GifFileType;

namespace platform {

class GifPicture {
public:
    // The GIF object of `file`, or nullptr when the file cannot be opened or is no GIF.
    static std::unique_ptr<GifPicture> Open(const FolderItem& file);
    ~GifPicture();
    GifPicture(const GifPicture&) = delete;
    GifPicture& operator=(const GifPicture&) = delete;

    // The first image as a picture; nullptr when the file has none that can be made. Decoded once.
    PicturePtr MakeFirstPicture();

private:
    GifPicture(GifFileType* gif, int64_t fileBytes) : gif_(gif), fileBytes_(fileBytes) {}
    PicturePtr DecodeFirstImage();

    GifFileType* gif_;
    int64_t fileBytes_;
    bool decoded_ = false;
    PicturePtr first_;
};

}  // namespace platform
