#include "PictureLoader.h"

#include "GifPicture.h"
#include "JpegImporter.h"

#include <QThreadPool>
#include <fcntl.h>
#include <atomic>
#include <mutex>

namespace platform {

PicturePtr DecodePicture(const QByteArray& path, PictureRoute route, QSize fitInto, const DecodeBudget& budget) {
    const LongBinaryStream file(AT_FDCWD, path);
    if (!file.IsOpen()) return nullptr;
    if (route == PictureRoute::Jpeg) {
        if (PicturePtr picture = OpenAsJPEG(file, JpegDecoder::Damage::Accept, fitInto, budget)) return picture;
        return budget.Spent() ? nullptr : JpegImporter().OpenFromStream(file, fitInto, budget);
    }
    // A GIF whose first image cannot be made gives nothing: the general opener is not tried then.
    if (auto gif = GifPicture::Open(file, fitInto, budget)) return gif->MakeFirstPicture();
    return budget.Spent() ? nullptr : OpenAsPicture(file, fitInto, budget);
}

// What the loader and its helper share. The helper posts the result under the lock, and only while the
// loader lives: the loader lets go of `receiver` under the same lock before the receiver can go away.
struct PictureLoader::Shared {
    std::atomic<bool> cancelled = false;
    bool done = false;  // GUI thread only
    std::mutex mutex;
    QObject* receiver;  // nullptr once the loader is gone
    std::function<void(PicturePtr)> deliver;
};

PictureLoader::PictureLoader(QByteArray path, PictureRoute route, QSize fitInto, QObject* receiver,
                             std::function<void(PicturePtr)> done)
    : shared_(std::make_shared<Shared>()) {
    shared_->receiver = receiver;
    shared_->deliver = std::move(done);
    // The application's own pool: it is waited for when the application object goes, and a cancelled
    // decode ends at its next look at the budget.
    QThreadPool::globalInstance()->start([shared = shared_, path = std::move(path), route, fitInto] {
        const DecodeBudget budget(&shared->cancelled);
        PicturePtr picture = DecodePicture(path, route, fitInto, budget);
        const std::lock_guard lock(shared->mutex);
        if (!shared->receiver) return;
        QMetaObject::invokeMethod(shared->receiver, [shared, picture = std::move(picture)] {
            if (shared->cancelled) return;  // a loader destroyed after the result was posted
            shared->done = true;
            shared->deliver(picture);
        }, Qt::QueuedConnection);
    });
}

PictureLoader::~PictureLoader() {
    shared_->cancelled = true;
    const std::lock_guard lock(shared_->mutex);
    shared_->receiver = nullptr;
}

bool PictureLoader::Done() const { return shared_->done; }

}  // namespace platform
