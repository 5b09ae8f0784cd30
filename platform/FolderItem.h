#pragma once
// A file or folder named by its native path (bytes). Symbolic links are not followed: Exists, Directory,
// Length and the dates describe the link itself, and IsSymlink tells it apart.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>

namespace platform {

class FolderItem;
using FolderItemPtr = std::shared_ptr<FolderItem>;

class FolderItem {
public:
    explicit FolderItem(QByteArray nativePath);

    const QByteArray& NativePath() const { return path_; }
    QString AbsolutePath() const;      // an existing folder's path ends with "/", so folder path + name = file path
    QString Name() const;              // last component
    bool Exists() const;
    bool Directory() const;
    bool IsSymlink() const;
    bool Visible() const;              // false for names starting with "."
    int64_t Length() const;            // data length in bytes, 0 for folders and missing items
    int64_t PhysicalLength() const;    // allocated bytes (st_blocks * 512)
    QDateTime ModificationDate() const;
    FolderItemPtr Parent() const;      // nullptr for "/"
    FolderItemPtr Child(const QString& name) const;

private:
    QByteArray path_;
};

// A file item for an absolute path, or nullptr when the path cannot be resolved (not absolute). The item
// need not exist. The empty text names the application's folder.
FolderItemPtr GetFolderItem(const QString& path);

// The folder that holds the application ("Corvanite.sdb" lies there). Tests point it elsewhere.
FolderItemPtr AppFolder();
void SetAppFolder(const QString& path);

// The application's long version text, e.g. "1.0.0".
QString LongVersion();

}  // namespace platform
