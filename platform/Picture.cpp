#include "Picture.h"

#include <QIODevice>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// No format that Qt reads packs more pixels into a byte of its file than this (a run of a compressed
// format, a skip in a BMP's run-length data): a file that claims more is damaged, and decoding it would
// only fill a large picture with nothing.
constexpr int64_t kMaxPixelsPerByte = int64_t(1) << 14;

// The file as Qt's readers see it. Every read is filled as far as the data goes: Qt's PNG and PPM readers
// take a short read for the end of the data or an error. The budget is asked before each piece of a read,
// and once it is spent every read fails: a reader does its work between reads (libjpeg whole scans of a
// progressive file, say), so the work done after the budget is spent is what one read's data can cost
// (Qt's JPEG reader asks for 4 KiB at a time).
class BudgetedDevice : public QIODevice {
public:
    static constexpr qint64 kPiece = 512;

    BudgetedDevice(const LongBinaryStream& file, const DecodeBudget& budget) : file_(file), budget_(budget) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return file_.Length(); }
    // Whether a read was refused for the budget: what the reader made of the data before is no picture.
    bool Refused() const { return refused_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 filled = 0;
        while (filled < maxSize) {
            refused_ = refused_ || budget_.Spent();
            if (refused_) return -1;
            const ssize_t read =
                file_.ReadAt(data + filled, size_t(std::min(maxSize - filled, kPiece)), pos() + filled);
            // The end of the data, or a failure after some of it: what was read so far, and the rest next time.
            if (read <= 0) return filled > 0 ? filled : read;
            filled += read;
        }
        return filled;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const LongBinaryStream& file_;
    const DecodeBudget& budget_;
    bool refused_ = false;
};

}  // namespace

bool AcceptablePixels(QSize size) {
    return size.width() > 0 && size.height() > 0 && int64_t(size.width()) * size.height() <= Picture::kMaxPixels;
}

QSize ReducedSize(QSize natural, QSize fitInto) {
    if (fitInto.isEmpty() || natural.isEmpty()) return natural;
    const double scale = std::min(double(fitInto.width()) / natural.width(), double(fitInto.height()) / natural.height());
    if (scale >= 1) return natural;
    return QSize(std::max(1, int(std::ceil(natural.width() * scale))), std::max(1, int(std::ceil(natural.height() * scale))));
}

PicturePtr OpenAsPicture(const LongBinaryStream& file, QSize fitInto, const DecodeBudget& budget) {
    if (!file.IsOpen()) return nullptr;
    BudgetedDevice data(file, budget);
    QImageReader reader(&data);
    reader.setDecideFormatFromContent(true);
    // A reader that cannot tell the size beforehand is held by the allocation limit.
    reader.setAllocationLimit(int(Picture::kMaxPixels * 4 >> 20));
    const QSize declared = reader.size();
    if (declared.isValid() && (!AcceptablePixels(declared) || int64_t(declared.width()) * declared.height() >
                                                                  std::max<int64_t>(file.Length(), 1) * kMaxPixelsPerByte)) {
        return nullptr;
    }
    // A reader that cannot decode at a reduced scale reduces the picture it decoded. The size a reader
    // declares is not always that of the picture it gives (a GIF's first frame, its screen): unreduced,
    // the picture is as large as it comes.
    const QSize reduced = ReducedSize(declared, fitInto);
    const bool reducing = declared.isValid() && reduced != declared;
    if (reducing) reader.setScaledSize(reduced);
    QImage image = reader.read();
    if (image.isNull() || data.Refused()) return nullptr;
    const QSize natural = reducing ? declared : image.size();
    return std::make_shared<const Picture>(std::move(image), natural);
}

}  // namespace platform
