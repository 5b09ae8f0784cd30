#pragma once
// Lossless conversion between native byte paths and the program's texts. Bytes that are not valid UTF-8
// become lone surrogates U+DC80..U+DCFF (one per byte) and go back to the same bytes, so a file whose name
// is not valid UTF-8 can be listed, shown, stored and acted on.
#include <QByteArray>
#include <QString>

namespace platform {

QString FromNative(const QByteArray& bytes);
QString FromNative(const char* bytes, size_t length);
QByteArray ToNative(const QString& text);

}  // namespace platform
