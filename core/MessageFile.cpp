#include "MessageFile.h"

#include "Text.h"

#include <cmath>
#include <limits>

namespace {

// The fraction is dropped; a number outside 32 bits (or not finite) is no notice number at all, so it
// cannot rise above every later notice and keep them from being shown.
int32_t ToInt32(double value) {
    const double whole = std::trunc(value);
    if (!(whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max())) return 0;
    return static_cast<int32_t>(whole);
}

}  // namespace

MessageFile MessageFile::Parse(const QString& content) {
    const QString lines = QString(content).replace(QChar('\n'), QChar('\r'));
    const QString cr(QChar('\r'));
    MessageFile file;
    file.number = ToInt32(platform::CDbl(platform::NthField(lines, cr, 1)));
    file.url = platform::NthField(lines, cr, 2);
    const qsizetype start = QString::number(file.number).size() + file.url.size() + 2;  // 0-based
    file.text = lines.mid(start);
    return file;
}
