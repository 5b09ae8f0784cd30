/*
 * Converts numbers to text and back, and splits and compares texts. Format() tries the quick
 * FormatWhole() first; what that refuses is scaled to a whole number, whose digits are then cut at
 * the decimal point. The start time is the one piece of shared state: it is set during static
 * initialisation and only read afterwards, by Ticks().
 */
#include "Text.h"

#include <charconv>
#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>

namespace platform {

namespace {

// Groups a run of digits by thousands: "1234567" -> "1,234,567".
QString Grouped(const QString& digits) {
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: with seven digits, before the
        // second (six left) and the fifth (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

const QElapsedTimer startTime = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
}();

// Format() for a whole number and a mask without decimals, the workers' counters: written digit by digit
// from the right, no intermediate texts. Gives false, leaving `text` alone, for anything else.
bool FormatWhole(double value, const QString& mask, QString& text) {
    int requiredDigits = 0;
    bool grouped = false;
    for (const QChar c : mask) {
        if (c == u'.') return false;
        if (c == u'0') ++requiredDigits;
        else if (c == u',') grouped = true;
    }
    // Past 2^53 a double is whole anyway, but the general path writes what QString::number gives.
    const double magnitude = std::fabs(value);
    // The comparison is negated so that NaN, which fails every comparison, also takes the general
    // path.
    if (!(magnitude < 9007199254740992.0) || magnitude != std::floor(magnitude)) return false;
    auto n = static_cast<uint64_t>(magnitude);
    char16_t buffer[64];  // 16 digits, their separators and the sign; a mask may ask for more zeros
    // 40 digits with 13 separators and a sign make 54 characters, which fit the buffer.
    if (requiredDigits > 40) return false;
    char16_t* const end = buffer + sizeof buffer / sizeof buffer[0];
    char16_t* p = end;
    int digits = 0;
    // The body runs at least once, so 0 gives "0" even when the mask requires no digit. Zeros
    // asked for by the mask are grouped too: 5 with "0,000" gives "0,005".
    do {
        if (grouped && digits > 0 && digits % 3 == 0) *--p = u',';
        *--p = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
        ++digits;
    } while (n > 0 || digits < requiredDigits);
    if (value < 0 && magnitude > 0) *--p = u'-';
    text = QString(reinterpret_cast<const QChar*>(p), end - p);
    return true;
}

}  // namespace

QString Format(double value, const QString& mask) {
    if (QString whole; FormatWhole(value, mask, whole)) return whole;
    const qsizetype point = mask.indexOf('.');
    const QString integerMask = mask.left(point < 0 ? mask.size() : point);
    const QString decimalMask = point < 0 ? QString() : mask.mid(point + 1);
    const int decimals = int(decimalMask.count('0') + decimalMask.count('#'));
    const int requiredDecimals = int(decimalMask.count('0'));

    // Round half away from zero at the mask's decimals; past 2^53 a double has no fraction left to round.
    const double scale = std::pow(10.0, decimals);
    // 1234.5 with "#,##0.00" becomes 123450 here, is split into "1234" and "50" below, and ends as
    // "1,234.50".
    double scaled = std::fabs(value) * scale;
    if (scaled < 9007199254740992.0) scaled = std::round(scaled);
    QString digits = QString::number(scaled, 'f', 0);
    // Leaves at least one digit in front of the decimals: 0.05 at two decimals has the digits "5",
    // padded to "005" and split into "0" and "05".
    if (digits.size() <= decimals) digits = QString(decimals + 1 - digits.size(), '0') + digits;

    QString integer = digits.left(digits.size() - decimals);
    QString fraction = digits.right(decimals);
    while (fraction.size() > requiredDecimals && fraction.endsWith('0')) fraction.chop(1);
    while (integer.startsWith('0')) integer.remove(0, 1);
    // The integer part has lost its leading zeros by now, so the mask alone decides how many
    // return: 0.05 gives "0.05" with "0.00" but ".05" with "#.##".
    const qsizetype requiredDigits = integerMask.count('0');
    if (integer.size() < requiredDigits) integer = QString(requiredDigits - integer.size(), '0') + integer;
    if (integer.isEmpty() && fraction.isEmpty()) integer = QStringLiteral("0");

    QString text = integerMask.contains(',') ? Grouped(integer) : integer;
    if (!fraction.isEmpty()) text += '.' + fraction;
    // The sign depends on the rounded number, so -0.001 with "0.00" gives "0.00" without a minus.
    return value < 0 && scaled > 0 ? '-' + text : text;
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3".
QString CStr(double value) { return QString::number(value, 'g', 15); }
QString CStr(int64_t value) {
    // Digits written directly: the general number formatting took a tenth of the batch loader's own time.
    char text[24];
    // The longest value, the most negative one, takes 20 characters. to_chars writes no
    // terminating zero, so the length comes from the end pointer.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, end - text);
}
QString CStr(int value) { return CStr(static_cast<int64_t>(value)); }
QString CStr(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
QString Str(double value) { return CStr(value); }

double CDbl(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto isDigit = [&](qsizetype at) { return at < n && text[at] >= '0' && text[at] <= '9'; };
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    qsizetype digitCount = 0;
    for (; isDigit(i); ++i) ++digitCount;
    if (i < n && text[i] == '.')
        for (++i; isDigit(i); ++i) ++digitCount;
    // A lone sign or point has no digits and counts as no number.
    if (digitCount == 0) return 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        qsizetype e = i + 1;
        if (e < n && (text[e] == '+' || text[e] == '-')) ++e;
        // An exponent counts only when a digit follows: "12e3" gives 12000, while "12em" stops
        // before the "e" and gives 12.
        if (isDigit(e))
            for (i = e; isDigit(i);) ++i;
    }
    return QStringView(text).sliced(start, i - start).toDouble();
}

double Val(const QString& text) { return CDbl(text); }

QString Hex(uint32_t value) { return QString::number(value, 16).toUpper(); }

QString NthField(const QString& text, const QString& separator, int n) {
    if (n < 1) return {};
    if (separator.isEmpty()) return n == 1 ? text : QString();
    qsizetype start = 0;
    // Each round skips one separator: for field 3 of "a,b,,c" start moves to 2, then 4, where the
    // next comma stands at once, so the field is empty.
    for (int field = 1; field < n; ++field) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0) return {};
        start = at + separator.size();
    }
    const qsizetype end = text.indexOf(separator, start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

bool Same(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// Multiplying first keeps the fraction: 50 ms gives 3 ticks, where 50 / 1000 would already be 0.
int64_t Ticks() { return startTime.elapsed() * 60 / 1000; }

int GmtDeltaTotalSeconds() { return QDateTime::currentDateTime().offsetFromUtc(); }

}  // namespace platform
