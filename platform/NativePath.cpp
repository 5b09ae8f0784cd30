#include "NativePath.h"

#include <algorithm>

namespace platform {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // byte b (0x80..0xFF) is escaped as U+DC00 + b

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one well-formed UTF-8 sequence of 2 to 4 bytes at `s` (s[0] >= 0x80); returns its length and
// stores the code point, or returns 0 when the bytes there are not a well-formed sequence (overlong forms,
// surrogates and values past U+10FFFF included).
int DecodeSequence(const unsigned char* s, const unsigned char* end, char32_t& cp) {
    const unsigned char c = s[0];
    int length;
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (end - s < length) return 0;
    for (int i = 1; i < length; ++i) {
        if (!IsContinuation(s[i])) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool IsAscii(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    return true;
}

}  // namespace

QString FromNative(const QByteArray& bytes) { return FromNative(bytes.constData(), static_cast<size_t>(bytes.size())); }

QString FromNative(const char* bytes, size_t length) {
    if (IsAscii(bytes, length)) return QString::fromLatin1(bytes, static_cast<qsizetype>(length));

    // Every byte gives at most one UTF-16 unit (a 4-byte sequence gives two).
    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* const start = out;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const end = s + length;
    while (s < end) {
        if (*s < 0x80) {
            *out++ = *s++;
            continue;
        }
        char32_t cp;
        const int n = DecodeSequence(s, end, cp);
        if (n == 0) {
            *out++ = static_cast<char16_t>(kEscapeBase + *s++);
        } else if (cp >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            s += n;
        } else {
            *out++ = static_cast<char16_t>(cp);
            s += n;
        }
    }
    text.truncate(out - start);
    return text;
}

QByteArray ToNative(const QString& text) {
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = s + text.size();
    if (std::all_of(s, end, [](char16_t c) { return c < 0x80; })) return text.toLatin1();

    QByteArray bytes;
    bytes.reserve(text.size() * 3);
    while (s < end) {
        char32_t cp = *s++;
        if (cp < 0x80) {
            bytes.append(static_cast<char>(cp));
            continue;
        }
        if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
            bytes.append(static_cast<char>(cp - kEscapeBase));
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && s < end && *s >= 0xDC00 && *s <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*s++ - 0xDC00);
        // Any other lone surrogate is written in the generalised 3-byte form; no path decodes to one.
        if (cp < 0x800) {
            bytes.append(static_cast<char>(0xC0 | (cp >> 6)));
        } else {
            if (cp < 0x10000) {
                bytes.append(static_cast<char>(0xE0 | (cp >> 12)));
            } else {
                bytes.append(static_cast<char>(0xF0 | (cp >> 18)));
                bytes.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            }
            bytes.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        }
        bytes.append(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return bytes;
}

}  // namespace platform
