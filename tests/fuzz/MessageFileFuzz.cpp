// Feeds arbitrary replies to the notice file parser: `scripts/fuzz MessageFileFuzz SECONDS`. Besides
// crashes it checks what every reply must give: line 2 without line breaks; a text that is a tail of the
// reply with LF made CR; for a line 1 of plain decimal digits, that number (0 beyond 32 bits) and the text
// right after line 2.
// fuzz-options: -max_len=256
#include "MessageFile.h"

#include <QString>
#include <cstdlib>
#include <limits>

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

bool PlainInteger(const QString& line) {
    if (line.isEmpty() || line.size() > 18) return false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (!digit && !(i == 0 && line[i] == '-' && line.size() > 1)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses how the rest is read, so both decodings of the socket are explored.
    if (size == 0) return 0;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const auto length = static_cast<qsizetype>(size - 1);
    const QString reply = data[0] & 1 ? QString::fromUtf8(bytes, length) : QString::fromLatin1(bytes, length);

    const MessageFile parsed = MessageFile::Parse(reply);
    const QString lines = QString(reply).replace(QChar('\n'), QChar('\r'));
    Check(!parsed.url.contains(QChar('\r')));
    Check(lines.endsWith(parsed.text));

    const qsizetype end1 = lines.indexOf(QChar('\r'));
    const QString line1 = lines.left(end1);
    if (PlainInteger(line1) && !(line1.startsWith("-0") || (line1.startsWith('0') && line1.size() > 1))) {
        const long long value = line1.toLongLong();
        const bool fits = value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
        Check(parsed.number == (fits ? value : 0));
        if (fits && end1 >= 0) {
            const qsizetype end2 = lines.indexOf(QChar('\r'), end1 + 1);
            Check(parsed.text == (end2 < 0 ? QString() : lines.mid(end2 + 1)));
        }
    }
    return 0;
}
