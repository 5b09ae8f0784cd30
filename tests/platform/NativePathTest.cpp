/*
 * Checks the conversion between native path bytes and QString in both directions. Valid UTF-8
 * decodes as text, and each byte outside a valid sequence becomes one lone low surrogate, 0xDC00
 * plus the byte, so encoding can restore the exact bytes. Fixed cases pin down the mapping;
 * exhaustive and random byte strings check the round trip.
 */
#include "NativePath.h"

#include <gtest/gtest.h>

#include <random>

using platform::FromNative;
using platform::ToNative;

TEST(NativePath, DecodesValidUtf8AndEscapesEveryOtherByte) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // Escaping goes byte by byte: E2 82 78 gives DCE2, DC82 and a plain x, so a truncated sequence
    // must not swallow the ASCII after it.
    const Case cases[] = {
        {"", ""},
        {"plain/ascii name.txt", "plain/ascii name.txt"},
        {"caf\xC3\xA9/\xE2\x82\xAC", u"café/€"_qs},
        {"\xF0\x9F\x98\x80.jpg", u"\U0001F600.jpg"_qs},
        {"a\xFF" "b", u"a\xDCFF" "b"_qs},                      // lone 0xFF
        {"\x80", u"\xDC80"_qs},                                 // lone continuation byte
        {"\xE2\x82", u"\xDCE2\xDC82"_qs},                       // truncated at the end
        {"\xE2\x82x", u"\xDCE2\xDC82x"_qs},                     // truncated before ASCII
        {"\xC0\xAF", u"\xDCC0\xDCAF"_qs},                       // overlong "/"
        {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"_qs},             // U+DC80 itself, encoded: not UTF-8
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"_qs},   // past U+10FFFF
        {"\xC3\xA9\xA9", u"é\xDCA9"_qs},                       // one continuation too many
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(FromNative(c.bytes), c.text);
        EXPECT_EQ(FromNative(c.bytes.constData(), size_t(c.bytes.size())), c.text);
        EXPECT_EQ(ToNative(c.text), c.bytes);
    }
}

TEST(NativePath, EncodesOrdinaryTextAsUtf8) {
    for (const QString& text : {u"Grüße 😀 – ok"_qs, u"日本語/ファイル"_qs, QString("x")})
        EXPECT_EQ(ToNative(text), text.toUtf8());
}

TEST(NativePath, RoundTripsAnyByteString) {
    QByteArray bytes(2, 0);
    // Covers every pair of bytes: 0xC3A9 is one valid sequence, 0xA9C3 is two escapes.
    for (int v = 0; v < 0x10000; ++v) {
        bytes[0] = char(v >> 8);
        bytes[1] = char(v & 0xFF);
        ASSERT_EQ(ToNative(FromNative(bytes)), bytes) << bytes.toHex().toStdString();
    }
    // Longer strings drawn mostly from lead and continuation bytes, where sequences go wrong.
    const char alphabet[] = "a/\x80\xBF\xC2\xC3\xDF\xE0\xE2\xED\xEF\xF0\xF4\xF5\xFF\xA0\x9F\x90";
    std::mt19937 random(7);
    // Both bounds are inclusive and sizeof counts the terminating null, hence the minus 2.
    std::uniform_int_distribution<int> pick(0, int(sizeof alphabet) - 2), length(1, 12);
    for (int i = 0; i < 200000; ++i) {
        bytes.resize(length(random));
        for (char& b : bytes) b = alphabet[pick(random)];
        ASSERT_EQ(ToNative(FromNative(bytes)), bytes) << bytes.toHex().toStdString();
    }
}
