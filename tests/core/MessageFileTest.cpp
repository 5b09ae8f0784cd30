// The notice file layout: number, address and text, whatever the line ends and however line 1 is written.
#include "MessageFile.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Rows fill these fields by position, so a new field belongs at the end or in every row.
struct Case {
    const char* name;
    // A literal converts only up to its first NUL, so a row with NULs inside passes fromLatin1 an
    // explicit length.
    QString content;
    int32_t number;
    QString url;
    QString text;
};

}  // namespace

TEST(MessageFile, ParsesEveryWayOfWritingANotice) {
    const QString cr("\r");
    const Case cases[] = {
        {"LF line ends", "5\nhttp://example.com/a\nHello\nWorld", 5, "http://example.com/a", "Hello\rWorld"},
        {"CR line ends", "5\rhttp://example.com/a\rHello\rWorld", 5, "http://example.com/a", "Hello\rWorld"},
        {"CR LF: line 2 is empty and the text begins with the address line", "5\r\nhttp://u/\r\nHello\r\n", 5, "",
         "http://u/\r\rHello\r\r"},
        {"one line", "5", 5, "", ""},
        {"one line ending in a break", "5\n", 5, "", ""},
        {"two lines", "5\nhttp://u/", 5, "http://u/", ""},
        {"empty reply", "", 0, "", ""},
        {"007: the text starts two characters early", "007\rhttp://x\rHello", 7, "http://x", "x\rHello"},
        {"no number: an error page", "<html>\r<body>\rNot Found", 0, "<body>", "ody>\rNot Found"},
        {"negative number", "-3\rhttp://x\rOld", -3, "http://x", "Old"},
        {"largest 32-bit number", "2147483647\rhttp://x\rBig", std::numeric_limits<int32_t>::max(), "http://x",
         "Big"},
        {"smallest 32-bit number", "-2147483648\rhttp://x\rSmall", std::numeric_limits<int32_t>::min(), "http://x",
         "Small"},
        {"too large for 32 bits is no number", "2147483648\rhttp://x\rBig", 0, "http://x", "http://x\rBig"},
        {"far too large for 32 bits", "99999999999999999999\rhttp://x\rBig", 0, "http://x",
         "999999999\rhttp://x\rBig"},
        {"exponent beyond any number", "1e999\ru\rT", 0, "u", "9\ru\rT"},
        {"fraction dropped toward zero", "7.9\ru\rT", 7, "u", "u\rT"},
        {"negative fraction dropped toward zero", "-7.9\ru\rT", -7, "u", "u\rT"},
        {"leading blank", " 12\rhttp://x\rT", 12, "http://x", "\rT"},
        {"number followed by words", "12 notes\ru\rText", 12, "u", "tes\ru\rText"},
        {"several lines keep their breaks", "2\nhttp://x\nLine one\n\nLine three\n", 2, "http://x",
         "Line one\r\rLine three\r"},
        {"text after a long address", "1\r" + QString(300, 'a') + "\rT", 1, QString(300, 'a'), "T"},
        // Shapes of line 1 that a fuzzing run of the parser reached (tests/fuzz).
        {"plus sign", "+5\ru\rT", 5, "u", "\rT"},
        {"minus zero", "-0\ru\rT", 0, "u", "\rT"},
        {"decimals only", ".5\ru\rT", 0, "u", "\rT"},
        {"dangling exponent", "1e\ru\rT", 1, "u", "\rT"},
        {"exponent within 32 bits: the text starts past the end", "1e9\ru\rT", 1000000000, "u", ""},
        {"tab before the number", "\t7\ru\rT", 7, "u", "\rT"},
        {"digits of another script are no number", QString::fromUtf8("\u06F0\u06F5\ru\rT"), 0, "u", "\rT"},
        {"not text", QString::fromLatin1("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0, "",
         QString::fromLatin1("G\r\r\x1a\r\0\0\0\rIHDR", 13)},
    };
    // EXPECT rather than ASSERT lets the later rows run after a mismatch, and the name tells which
    // row failed.
    for (const Case& c : cases) {
        const MessageFile parsed = MessageFile::Parse(c.content);
        EXPECT_EQ(parsed.number, c.number) << c.name;
        EXPECT_EQ(parsed.url, c.url) << c.name;
        // Parsed text has CR as its only break. replace() edits in place, so it works on a copy of
        // the const row.
        EXPECT_EQ(parsed.text, QString(c.text).replace(QChar('\n'), cr)) << c.name;
    }
}
