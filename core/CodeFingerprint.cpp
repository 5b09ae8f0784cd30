#include "CodeFingerprint.h"

#include "Text.h"

namespace Code {

QString CrcText(uint32_t crc) { return (QStringLiteral("0000000") + platform::Hex(crc)).right(8); }

QString CalcCRC(const QString& path) {
    // Length() is 0 for what is missing, a folder, a link or a special file: none of them is read.
    platform::FolderItemPtr f = platform::GetFolderItem(path);
    if (!f || f->Length() < 1) return {};
    return Fingerprint(*f, [](size_t) {});
}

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

bool IgnoreItem(const platform::FolderItem& f) {
    const QString name = f.Name();
    for (const char* skipped : {"desktop.ini", ".DS_Store", "Thumbs.db"})
        if (platform::Same(name, QString::fromLatin1(skipped))) return true;
    // One look at the item: Length() is 0 for a folder, an empty file and a symbolic link alike (a link
    // is neither walked into nor fingerprinted: it is not a file of the tree), and for special files.
    return f.Length() == 0;
}

}  // namespace Code
