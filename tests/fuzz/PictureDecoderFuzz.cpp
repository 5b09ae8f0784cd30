// Coverage-guided fuzzing of the viewer's decoders: `scripts/fuzz PictureDecoderFuzz SECONDS`.
// Each input is written to a file and decoded as the viewer would: as "jpg" (the JPEG opener, then the
// importer on a stream) and as any other type (the GIF opener's first image, else the general opener),
// with the viewer's budget of work per decode.
// fuzz-options: -max_len=16384 -timeout=10 -rss_limit_mb=2048
#include "PictureLoader.h"

#include <QtGlobal>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Qt's readers report every fault they meet: thousands a second.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/dev/shm/viewer_fuzz_" + std::to_string(::getpid());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    const QByteArray file = QByteArray::fromStdString(path);
    for (const QSize canvas : {QSize(320, 300), QSize()}) {
        platform::DecodePicture(file, platform::PictureRoute::Jpeg, canvas, platform::DecodeBudget());
        platform::DecodePicture(file, platform::PictureRoute::Other, canvas, platform::DecodeBudget());
    }
    return 0;
}
