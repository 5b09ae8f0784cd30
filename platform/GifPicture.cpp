#include "GifPicture.h"

#include <gif_lib.h>
#include <algorithm>
#include <vector>

namespace platform {

namespace {
// An LZW code stands for at most 4096 pixels, and codes that long take 12 bits.
constexpr int64_t kMaxPixelsPerByte = 4096 * 8 / 12;

// Of `out` pixels standing for `in` (pixel o for the nearest to its centre, (2o + 1) in / 2 out), the first
// that stands for pixel `at` or a later one.
int FirstNearest(int64_t at, int64_t in, int64_t out) {
    const int64_t over = 2 * at * out - in;
    return over <= 0 ? 0 : int(std::min(out, (over + 2 * in - 1) / (2 * in)));
}
}  // namespace

struct GifPicture::Source {
    const LongBinaryStream& file;
    int64_t offset = 0;  // of the next byte giflib reads
};

std::unique_ptr<GifPicture> GifPicture::Open(const LongBinaryStream& file, QSize fitInto, const DecodeBudget& budget) {
    if (!file.IsOpen()) return nullptr;
    auto source = std::make_unique<Source>(Source{file});
    // giflib asks for a few bytes at a time (a block of at most 255 and its length).
    auto read = [](GifFileType* gif, GifByteType* buffer, int size) {
        auto* from = static_cast<Source*>(gif->UserData);
        int got = 0;
        while (got < size) {
            const ssize_t n = from->file.ReadAt(buffer + got, size_t(size - got), from->offset);
            if (n <= 0) break;
            got += int(n);
            from->offset += n;
        }
        return got;
    };
    int error = 0;
    GifFileType* gif = DGifOpen(source.get(), read, &error);
    return gif ? std::unique_ptr<GifPicture>(new GifPicture(gif, std::move(source), fitInto, budget)) : nullptr;
}

GifPicture::GifPicture(GifFileType* gif, std::unique_ptr<Source> source, QSize fitInto, const DecodeBudget& budget)
    : gif_(gif), source_(std::move(source)), fitInto_(fitInto), budget_(budget) {}

GifPicture::~GifPicture() {
    int error = 0;
    DGifCloseFile(gif_, &error);
}

PicturePtr GifPicture::MakeFirstPicture() {
    if (!decoded_) {
        decoded_ = true;
        first_ = DecodeFirstImage();
    }
    return first_;
}

PicturePtr GifPicture::DecodeFirstImage() {
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        if (budget_.Spent()) return nullptr;
        GifRecordType type;
        if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return nullptr;
        if (type == TERMINATE_RECORD_TYPE) return nullptr;
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return nullptr;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
        }
        while (block) {
            if (budget_.Spent() || DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return nullptr;
        }
    }
    if (DGifGetImageDesc(gif_) == GIF_ERROR) return nullptr;

    const GifImageDesc& desc = gif_->Image;
    const QRect placed(desc.Left, desc.Top, desc.Width, desc.Height);
    const QSize screen(std::max(gif_->SWidth, placed.right() + 1), std::max(gif_->SHeight, placed.bottom() + 1));
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif_->SColorMap;
    if (placed.isEmpty() || !AcceptablePixels(screen) || !map) return nullptr;
    // A few bytes that claim a large picture would only make a large empty one.
    if (int64_t(screen.width()) * screen.height() > std::max<int64_t>(source_->file.Length(), 1) * kMaxPixelsPerByte) return nullptr;

    const QSize kept = ReducedSize(screen, fitInto_);
    QImage image(kept, QImage::Format_ARGB32);
    if (image.isNull()) return nullptr;
    image.fill(Qt::transparent);
    QRgb colors[256];
    for (int i = 0; i < 256; ++i) {
        if (i == transparent || i >= map->ColorCount) {
            colors[i] = i == transparent ? 0 : 0xff000000;
        } else {
            const GifColorType& c = map->Colors[i];
            colors[i] = qRgb(c.Red, c.Green, c.Blue);
        }
    }

    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    std::vector<GifPixelType> line(size_t(desc.Width));
    // The picture's columns that stand for the image's, and the pixel of a line each shows.
    const int firstColumn = FirstNearest(desc.Left, screen.width(), kept.width());
    std::vector<int> shown;
    for (int x = firstColumn; x < FirstNearest(desc.Left + desc.Width, screen.width(), kept.width()); ++x) {
        shown.push_back(int((2 * int64_t(x) + 1) * screen.width() / (2 * kept.width())) - desc.Left);
    }
    int rowsRead = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = desc.Interlace ? kStart[pass] : 0; y < desc.Height; y += desc.Interlace ? kStep[pass] : 1) {
            if (budget_.Spent()) return nullptr;
            if (DGifGetLine(gif_, line.data(), desc.Width) == GIF_ERROR) {
                if (rowsRead == 0) return nullptr;
                return std::make_shared<const Picture>(std::move(image), screen);
            }
            const int row = desc.Top + y;
            for (int at = FirstNearest(row, screen.height(), kept.height());
                 at < FirstNearest(row + 1, screen.height(), kept.height()); ++at) {
                auto* out = reinterpret_cast<QRgb*>(image.scanLine(at)) + firstColumn;
                for (size_t x = 0; x < shown.size(); ++x) out[x] = colors[line[size_t(shown[x])]];
            }
            ++rowsRead;
        }
    }
    return std::make_shared<const Picture>(std::move(image), screen);
}

}  // namespace platform
