/*
 * Takes one statx look at a name and condenses it into a comparable identity.
 */
#include "FileId.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

uint64_t Nanoseconds(const statx_timestamp& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_nsec;
}

}  // namespace

int LookAt(int folder, const char* name, struct statx& st) {
    return ::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st);
}

FileId IdOf(const struct statx& st) {
    return {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino,
            st.stx_mask & STATX_BTIME ? Nanoseconds(st.stx_btime) : 0, Nanoseconds(st.stx_mtime),
            static_cast<int64_t>(st.stx_size)};
}

}  // namespace platform
