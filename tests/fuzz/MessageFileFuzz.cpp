// Feeds arbitrary replies to the notice file parser. Built only on request, never by the project's build:
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC \
//     -I core -I platform $(pkg-config --cflags Qt6Core) \
//     tests/fuzz/MessageFileFuzz.cpp core/MessageFile.cpp platform/Text.cpp \
//     $(pkg-config --libs Qt6Core) -o /tmp/MessageFileFuzz
//   /tmp/MessageFileFuzz -max_total_time=300 -max_len=256
// (Debian packages clang-14 and libclang-rt-14-dev.) It checks what every reply must give: a text that
// is a tail of the reply with LF made CR, and a line 2 without line breaks.
#include "MessageFile.h"

#include <QString>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MessageFile parsed = MessageFile::Parse(reply);
    const QString lines = QString(reply).replace(QChar('\n'), QChar('\r'));
    if (!lines.endsWith(parsed.text)) std::abort();
    if (parsed.url.contains(QChar('\r')) || parsed.url.contains(QChar('\n'))) std::abort();
    if (!parsed.text.isEmpty() && parsed.text.size() > lines.size()) std::abort();
    return 0;
}
