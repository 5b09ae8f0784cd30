// Coverage-guided fuzzing of the viewer's decoder chain (not built by CMake; run by hand, outside CI):
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC -I platform -DCORVANITE_VERSION='"1"' \
//     $(pkg-config --cflags Qt6Gui) bench/viewer.fuzz.cc platform/{Picture,JpegDecoder,JpegImporter,GifPicture,\
//     LongBinaryStream,FolderItem,NativePath}.cpp $(pkg-config --libs Qt6Gui) -ljpeg -lgif -o /tmp/viewer_fuzz
//   /tmp/viewer_fuzz -max_len=16384 -timeout=5 -rss_limit_mb=2048 CORPUS_FOLDER
// Each input is written to a file and shown as the viewer would: as "jpg" (the JPEG opener, then the
// importer on a stream) and as any other type (the GIF opener's first image).
#include "GifPicture.h"
#include "JpegImporter.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/dev/shm/viewer_fuzz_" + std::to_string(::getpid());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    const platform::FolderItem file(QByteArray::fromStdString(path));
    const QSize canvas(320, 300);
    if (!platform::OpenAsJPEG(file, platform::JpegDecoder::Damage::Accept, canvas)) {
        platform::LongBinaryStream stream(file);
        platform::JpegImporter().OpenFromStream(stream, int64_t(size), QSize(1000, 800));
    }
    if (auto gif = platform::GifPicture::Open(file)) gif->MakeFirstPicture();
    return 0;
}
