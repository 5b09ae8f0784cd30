/*
 * Times a read of a whole tree, with or without a database of the checksums found.
 * PlainWalkSeconds prepares the buffer, the database and its two statements, then calls Walk,
 * which calls itself for subfolders and hands each file's checksum to Store. One path string and
 * one buffer serve all levels of the recursion. An unreadable file or folder does not stop the
 * walk, but the result is then -1 instead of a time.
 */
#include "PlainWalk.h"

#include <QFile>

#include <isa-l/crc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

// The bound lookup and insert of one fingerprint, as the import does them.
struct Store {
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* insert = nullptr;

    // True when the CRC was known already or has now been inserted. SQLITE_STATIC makes SQLite
    // keep the pointer and not a copy, so `crc` must stay valid throughout the call.
    bool Add(const char* crc) {
        sqlite3_bind_text(find, 1, crc, 8, SQLITE_STATIC);
        const bool known = sqlite3_step(find) == SQLITE_ROW;
        sqlite3_reset(find);
        if (known) return true;
        sqlite3_bind_text(insert, 1, crc, 8, SQLITE_STATIC);
        const bool done = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        return done;
    }
};

bool Walk(std::string& path, std::vector<unsigned char>& buffer, Store* store) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    const size_t length = path.size();
    bool ok = true;
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        path.append("/").append(name);
        unsigned char type = d->d_type;
        struct stat st;
        if (type == DT_UNKNOWN && ::lstat(path.c_str(), &st) == 0) {
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            // The recursive call stands first, so that an earlier failure does not skip this
            // folder.
            ok = Walk(path, buffer, store) && ok;
        } else if (type == DT_REG) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ok = false;
            } else {
                uint32_t crc = 0;
                ssize_t n;
                while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
                    crc = crc32_gzip_refl(crc, buffer.data(), size_t(n));
                ::close(fd);
                // Eight digits and the closing zero: 0x1A2B becomes 00001A2B, matching the fixed
                // length of 8 that Store::Add binds.
                char text[9];
                std::snprintf(text, sizeof text, "%08X", crc);
                if (n < 0 || (store && !store->Add(text))) ok = false;
            }
        }
        // Cuts the entry's name off again, so that the next one is appended to this folder's path.
        path.resize(length);
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

double PlainWalkSeconds(const QString& tree, const QString& database) {
    std::string path = QFile::encodeName(tree).toStdString();
    const QByteArray dbPath = QFile::encodeName(database);
    std::vector<unsigned char> buffer(256 * 1024);
    const auto start = std::chrono::steady_clock::now();
    bool ok;
    if (database.isEmpty()) {
        ok = Walk(path, buffer, nullptr);
    } else {
        sqlite3* db = nullptr;
        Store store;
        ok = sqlite3_open(dbPath.constData(), &db) == SQLITE_OK &&
             sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                              "CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC)); BEGIN IMMEDIATE",
                          nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_prepare_v2(db, "Select CRC from FingerPrint where CRC=?", -1, &store.find, nullptr) ==
                 SQLITE_OK &&
             sqlite3_prepare_v2(db, "INSERT INTO FingerPrint (CRC) VALUES (?)", -1, &store.insert, nullptr) == SQLITE_OK;
        ok = ok && Walk(path, buffer, &store);
        // Both statements go before the close, since sqlite3_close refuses a connection that still
        // has some; a null one from a failed setup is ignored.
        sqlite3_finalize(store.find);
        sqlite3_finalize(store.insert);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
    }
    // Taken after the commit and the close, so their work counts, while removing the files does
    // not.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!database.isEmpty()) {
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(database + suffix);
    }
    return ok ? seconds : -1;
}

}  // namespace bench
