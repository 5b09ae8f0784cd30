#pragma once
// The layout of the maker's notice files (the update notice and the maker message): line 1 the number,
// line 2 the address of the notice's web page, then the text. Lines end with CR or LF.
#include <QString>
#include <cstdint>

struct MessageFile {
    int32_t number = 0;  // 0 when line 1 does not begin with a number, or its number needs more than 32 bits
    QString url;         // line 2, unchanged; empty when there is no second line
    QString text;        // from the position that follows line 2 when line 1 is the plain number; lines end with CR

    // Every LF becomes a CR (so CR LF is a line break and an empty line). The text starts at the 1-based
    // position len(decimal text of number) + len(url) + 3, so a line 1 written otherwise ("007") moves it.
    static MessageFile Parse(const QString& content);
};
