#pragma once
// The program's text and number functions: number masks, number texts, leading numbers and fields. Texts
// are QStrings; text equality in the program ignores letter case (use Same()). Pure functions, any thread.
#include <QString>
#include <cstdint>

namespace platform {

// Number with a mask: "#" an optional digit, "0" a required digit, "," the place of the grouping
// separator (","), "." the decimal point (".") followed by the decimals to round to (half away from
// zero). A mask of only optional digits writes 0 as "0". Negative numbers get a leading "-".
QString Format(double value, const QString& mask);

QString CStr(double value);       // shortest text of the number: 3 -> "3", 2.5 -> "2.5"
QString CStr(int64_t value);
QString CStr(int value);
QString CStr(bool value);         // "True" / "False"
QString Str(double value);        // as CStr
double CDbl(const QString& text); // leading number of the text (after blanks), 0 when there is none
double Val(const QString& text);  // as CDbl
QString Hex(uint32_t value);      // upper case, no leading zeros: 0 -> "0", 255 -> "FF"

// The n-th field (1-based) of text split at separator; empty when there are fewer fields.
QString NthField(const QString& text, const QString& separator, int n);

// Text equality that ignores letter case.
bool Same(const QString& a, const QString& b);

// Elapsed time since the program started, in ticks of 1/60 s.
int64_t Ticks();

// Offset of local time from GMT in seconds, now.
int GmtDeltaTotalSeconds();

}  // namespace platform
