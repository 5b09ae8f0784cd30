#pragma once
// Opens a sequence of files ahead of the thread that reads them. A few helper OS threads open the next
// files and read the first chunk of each small one, so that the system calls of many small files run side
// by side on idle processors while the reader fingerprints the files one after the other, at its own pace
// and with its own yields. At most a fixed window of files is opened ahead. What no helper has begun, the
// reader opens itself, so a machine without idle processors reads as before.
//
// Owner: the reader's thread, which creates the object, takes the files in order and destroys it. The
// folder the names are relative to stays open while the object lives; the destructor waits for the
// files the helpers are opening and closes those that were not taken.
#include "LongBinaryStream.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class ReadAhead {
public:
    // The native name of file k of the sequence. Called on the owner's thread only, in order, each k once.
    using NameOf = std::function<QByteArray(size_t k)>;

    // The `count` files NameOf(0), NameOf(1)... inside the open folder `folderFd` (AT_FDCWD: the names are
    // paths), opened as LongBinaryStream(folderFd, name) would.
    ReadAhead(int folderFd, size_t count, NameOf nameOf);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The stream on the next file of the sequence (the first call gives file 0); a stream that is not
    // open once all `count` files have been taken. Waits while a helper is still opening the file. A
    // file that a helper could not open for lack of descriptors is opened again here.
    LongBinaryStream Next();

    // For tests: starts every helper thread now and returns once all have run, so that a test that then
    // takes away every descriptor needs no new thread (a thread takes one as it starts). Idle threads stay
    // for half a minute. Not from a helper thread.
    static void StartAllHelpersForTesting();

private:
    struct Shared;
    void Publish();
    void StartHelpers();

    std::shared_ptr<Shared> shared_;
    NameOf nameOf_;
    size_t count_;
    size_t taken_ = 0;
};

}  // namespace platform
