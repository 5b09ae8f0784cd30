/*
 * Checks the text functions of platform, mostly with tables of an input and the exact text or
 * number it must give. Each row is compared on its own and prints its input on failure, so one bad
 * row does not hide the rest. The last test differs in that it changes the time zone of the whole
 * process.
 */
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace platform;

TEST(Text, FormatsWithMasks) {
    struct Case {
        double value;
        const char* mask;
        const char* text;
    };
    // The mask sets the least number of digits, never the most: 1234567890123 has 13 digits where
    // its mask has 12 places, and all are kept. Rounding comes before the sign and the grouping
    // are settled, so 99.999 carries over to 100.00 and -0.001 loses its sign.
    const Case cases[] = {
        {0, "###,###", "0"},
        {0, "#", "0"},
        {0.4, "#", "0"},
        {0.5, "#", "1"},
        {0, "###,###,##0.00", "0.00"},
        {999, "###,###,##0", "999"},
        {1000, "###,##0", "1,000"},
        {1234567, "###,###,##0", "1,234,567"},
        {1e6, "###,###", "1,000,000"},
        {1234567890123.0, "###,###,###,##0", "1,234,567,890,123"},  // wider than the mask
        {12345, "#0", "12345"},
        {7, "########0", "7"},
        {1234.5, "###,###,##0.00", "1,234.50"},
        {0.125, "###,###,##0.00", "0.13"},  // an exact half rounds away from zero
        {-0.125, "###,###,##0.00", "-0.13"},
        {2.5, "#0", "3"},
        {-2.5, "#0", "-3"},
        {-1234, "###,##0", "-1,234"},
        {-0.001, "#0", "0"},                // no "-0"
        {99.999, "###,###,##0.00", "100.00"},
        {4.2e9, "###,###,###,##0", "4,200,000,000"},
        {5, "000", "005"},                  // required digits of a whole number
        {12, "0,000", "0,012"},             // and their grouping
        {-1e6, "###,###,##0", "-1,000,000"},
        {-0.0, "#0", "0"},
        {1e17, "###,##0", "100,000,000,000,000,000"},  // past the exact whole numbers of a double
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.value, c.mask), c.text) << c.value << " " << c.mask;
}

TEST(Text, ConvertsNumbersToText) {
    EXPECT_EQ(CStr(3.0), "3");
    EXPECT_EQ(CStr(2.5), "2.5");
    EXPECT_EQ(CStr(-0.25), "-0.25");
    // The sum is 0.30000000000000004 as a double; the text must not show that noise.
    EXPECT_EQ(CStr(0.1 + 0.2), "0.3");
    EXPECT_EQ(CStr(1234567.0), "1234567");
    EXPECT_EQ(Str(42.0), "42");
    // This is -(2^53 + 1), which a double cannot hold, so a 64-bit whole number must not be
    // converted through one.
    EXPECT_EQ(CStr(int64_t(-9007199254740993)), "-9007199254740993");
    EXPECT_EQ(CStr(0), "0");
    EXPECT_EQ(CStr(true), "True");
    EXPECT_EQ(CStr(false), "False");
    EXPECT_EQ(Hex(0), "0");
    EXPECT_EQ(Hex(10), "A");
    EXPECT_EQ(Hex(255), "FF");
    EXPECT_EQ(Hex(0xDEADBEEF), "DEADBEEF");
}

TEST(Text, ReadsTheLeadingNumber) {
    struct Case {
        const char* text;
        double value;
    };
    // Reading stops at the first character that cannot continue the number. An exponent counts
    // only with digits, so "1e" gives 1, and "1e+2e3" stops at the second e and gives 100. "0x1F"
    // stops at the x and gives 0.
    const Case cases[] = {
        {"12abc", 12}, {"abc", 0},      {"", 0},        {" -3.5", -3.5}, {"\t42", 42},  {"+7", 7},
        {".5", 0.5},   {"3.", 3},       {"-", 0},       {"1e3", 1000},   {"1e", 1},     {"2.5E-1x", 0.25},
        {"1,234", 1},  {"0x1F", 0},     {"- 5", 0},     {"007", 7},      {"1e+2e3", 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDbl(c.text), c.value) << c.text;
        EXPECT_EQ(Val(c.text), c.value) << c.text;
    }
}

TEST(Text, PicksFieldsAndComparesIgnoringCase) {
    struct Case {
        const char* text;
        const char* separator;
        int n;
        const char* field;
    };
    // Fields count from 1; 0 and a number past the last field both give an empty text. A separator
    // at the end opens one more, empty field.
    const Case cases[] = {
        {"a,b,c", ",", 1, "a"}, {"a,b,c", ",", 3, "c"},   {"a,b,c", ",", 4, ""},    {"a,b,c", ",", 0, ""},
        {"abc", ",", 1, "abc"}, {",x", ",", 1, ""},       {",x", ",", 2, "x"},      {"a::b::c", "::", 2, "b"},
        {"", ",", 1, ""},       {"1\t2\t", "\t", 3, ""},  {"a,,b", ",", 3, "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(NthField(c.text, c.separator, c.n), c.field) << c.text << " " << c.n;

    EXPECT_TRUE(Same("Thumbs.DB", "thumbs.db"));
    // Case is ignored beyond ASCII too.
    EXPECT_TRUE(Same(u"ÉTÉ"_qs, u"été"_qs));
    EXPECT_FALSE(Same("a", "b"));
    EXPECT_FALSE(Same("a", "a "));
}

TEST(Text, TellsTheLocalOffsetFromGmt) {
    ::setenv("TZ", "XYZ-3", 1);  // POSIX form: local time is GMT + 3 h
    ::tzset();
    EXPECT_EQ(GmtDeltaTotalSeconds(), 3 * 3600);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The zone stays UTC for whatever runs later in this process.
    EXPECT_EQ(GmtDeltaTotalSeconds(), 0);
}
