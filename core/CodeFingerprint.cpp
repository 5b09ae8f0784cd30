#include "CodeFingerprint.h"

#include "Text.h"

namespace Code {

QString CrcText(uint32_t crc) { return (QStringLiteral("0000000") + platform::Hex(crc)).right(8); }

QString CalcCRC(const QString& path) {
    // What is missing, a folder, a link or a special file does not open: none of them is read.
    const platform::FolderItemPtr f = platform::GetFolderItem(path);
    if (!f) return {};
    platform::LongBinaryStream stream(*f);
    return CalcCRC(stream);
}

QString CalcCRC(platform::LongBinaryStream& stream) { return Fingerprint(stream, [](size_t) {}); }

QString FindExt(const QString& name) {
    int p = InstrRev(name, QStringLiteral("."));
    if (p == 0) return {};
    return name.mid(p, 99999).toLower();
}

int InstrRev(const QString& source, const QString& find) {
    if (source.isEmpty()) return 0;
    if (find.isEmpty()) return static_cast<int>(source.size());  // found at once, at the last character
    return static_cast<int>(source.lastIndexOf(find, -1, Qt::CaseInsensitive)) + 1;
}

// One look at the item: Length() is 0 for a folder, an empty file and a symbolic link alike (a link is
// neither walked into nor fingerprinted: it is not a file of the tree), and for special files.
bool IgnoreItem(const platform::FolderItem& f) { return IgnoreItem(f.Name(), f.Length()); }

bool IgnoreItem(const QString& name, int64_t length) {
    if (length == 0) return true;
    for (const QLatin1StringView skipped : {QLatin1StringView("desktop.ini"), QLatin1StringView(".DS_Store"),
                                            QLatin1StringView("Thumbs.db")})
        if (name.compare(skipped, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace Code
