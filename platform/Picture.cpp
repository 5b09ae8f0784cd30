#include "Picture.h"

#include <QFile>
#include <QImageReader>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool AcceptablePixels(QSize size) {
    return size.width() > 0 && size.height() > 0 && int64_t(size.width()) * size.height() <= Picture::kMaxPixels;
}

PicturePtr OpenAsPicture(const FolderItem& file) {
    // Opened by its native bytes: a name that is not valid UTF-8 names the same file.
    const int fd = ::open(file.NativePath().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    QFile data;
    if (!data.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    QImageReader reader(&data);
    reader.setDecideFormatFromContent(true);
    // A reader that cannot tell the size beforehand is held by Qt's own allocation limit.
    if (const QSize declared = reader.size(); declared.isValid() && !AcceptablePixels(declared)) return nullptr;
    QImage image = reader.read();
    if (image.isNull()) return nullptr;
    const QSize size = image.size();
    return std::make_shared<const Picture>(std::move(image), size);
}

}  // namespace platform
