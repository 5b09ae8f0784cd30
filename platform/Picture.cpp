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

// A picture of `size` and `format` with every pixel 0 (black, transparent or the first colour), for a reader
// to decode into; a null image when either is unknown or it is larger than any reader may make.
QImage Plain(QSize size, QImage::Format format) {
    if (!size.isValid() || format == QImage::Format_Invalid) return {};
    QImage image(size, format);
    if (image.sizeInBytes() > Picture::kMaxPixels * 4) return {};
    image.fill(0);
    return image;
}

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
    // A reader that decodes at a reduced scale itself (Qt's JPEG reader) is asked to; any other picture is
    // reduced below once decoded, at the size it really has: the size a reader declares is not always that
    // of the picture it gives (an icon's directory, a GIF's screen).
    const QSize reduced = ReducedSize(declared, fitInto);
    const bool reducedByReader =
        declared.isValid() && reduced != declared && reader.supportsOption(QImageIOHandler::ScaledSize);
    if (reducedByReader) reader.setScaledSize(reduced);
    // Qt's readers decode into the picture they are given when it has the size and format they make, and
    // some leave pixels unwritten and still succeed (BMP: a file cut short, run-length data that skips):
    // given a plain picture, what the file did not give stays plain, never memory of an earlier picture. A
    // reader that made a picture of its own (another size or format than it declared) reads the file again
    // into a plain one like it. Those that never take the picture given write every pixel or fail: ICO and
    // CUR (each row and the mask, or nothing), GIF (its screen filled first), and the readers that reduce
    // as they decode (JPEG: libjpeg writes every row; PNG: libpng fails on missing data).
    QImage image = reducedByReader ? QImage() : Plain(declared, reader.imageFormat());
    const uchar* plain = image.constBits();
    if (!reader.read(&image) || data.Refused()) return nullptr;
    if (!reducedByReader && image.constBits() != plain) {
        data.seek(0);
        QImageReader again(&data, reader.format());
        image = Plain(image.size(), image.format());
        if (!again.read(&image) || data.Refused()) return nullptr;
    }
    if (image.isNull() || budget.Spent()) return nullptr;
    const QSize natural = reducedByReader ? declared : image.size();
    const QSize kept = ReducedSize(image.size(), fitInto);
    if (kept != image.size()) image = image.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return std::make_shared<const Picture>(std::move(image), natural);
}

}  // namespace platform
