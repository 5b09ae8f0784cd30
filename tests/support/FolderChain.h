#pragma once
// A chain of nested folders deeper than a path can name: `depth` folders named `name`, one inside the
// other, under `top`, with a file "f" at every level whose number (counted from 1) `withFile` accepts,
// holding "level N". Made and removed by steps relative to open folders, since the deepest paths are
// longer than the system takes (and than a temporary folder's removal reaches).
#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class FolderChain {
public:
    FolderChain(const QByteArray& top, int depth, const QByteArray& name, const std::function<bool(int)>& withFile)
        : top_(top), depth_(depth), name_(name) {
        int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 1; level <= depth && fd >= 0; ++level) {
            ::mkdirat(fd, name.constData(), 0755);
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            if (fd >= 0 && withFile(level)) {
                const QByteArray content = "level " + QByteArray::number(level);
                const int file = ::openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (file >= 0 && ::write(file, content.constData(), size_t(content.size())) == content.size())
                    contents << content;
                if (file >= 0) ::close(file);
            }
        }
        if (fd >= 0) ::close(fd);
    }
    ~FolderChain() {
        std::vector<int> levels{::open(top_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        for (int level = 1; level <= depth_ && levels.back() >= 0; ++level)
            levels.push_back(::openat(levels.back(), name_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (size_t k = levels.size() - 1; k > 0; --k) {
            if (levels[k] >= 0) {
                ::unlinkat(levels[k], "f", 0);
                ::close(levels[k]);
            }
            if (levels[k - 1] >= 0) ::unlinkat(levels[k - 1], name_.constData(), AT_REMOVEDIR);
        }
        if (levels[0] >= 0) ::close(levels[0]);
    }
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    QList<QByteArray> contents;  // of the files, from the top down

private:
    QByteArray top_;
    int depth_;
    QByteArray name_;
};
