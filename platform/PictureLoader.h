#pragma once
// Showing a picture file without holding up the event loop. DecodePicture() is the viewer's chain of
// decoders; a PictureLoader runs it on a helper OS thread for a window on the GUI thread and hands the
// window the picture when it is ready, while the event loop and the cooperative threads go on.
#include "Picture.h"

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>

namespace platform {

// Which decoders a file is given to, chosen by its type text alone, never by its content.
enum class PictureRoute {
    Jpeg,   // the tolerant JPEG opener, then the strict JPEG importer over a stream
    Other,  // the GIF opener's first image; when the file is no GIF, the general opener
};

// Opens the file at the native `path` once (a LongBinaryStream: a regular file named by the path itself,
// never waiting) and tries the route's decoders on it in order, each reading it by offset from its start,
// for drawing within `fitInto`. nullptr when the file does not open, no decoder gives a picture, or the
// budget is spent. Any thread.
PicturePtr DecodePicture(const QByteArray& path, PictureRoute route, QSize fitInto, const DecodeBudget& budget);

// One DecodePicture on a helper thread, with a budget of its own. Made, asked and destroyed on the GUI
// thread; `done` runs there with the result (nullptr included) through `receiver`'s event queue, unless
// the loader is destroyed first, which cancels the decode and never waits for it. `receiver` must outlive
// the loader.
class PictureLoader {
public:
    PictureLoader(QByteArray path, PictureRoute route, QSize fitInto, QObject* receiver,
                  std::function<void(PicturePtr)> done);
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    // True once `done` has run.
    bool Done() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
