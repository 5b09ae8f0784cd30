#pragma once
// The program's shared globals and free functions. Globals live for the whole run and start as false,
// 0, the empty text or null; they are read and written only on the GUI thread (workers are cooperative
// threads on that thread).
#include "Crc32.h"
#include "CriticalSection.h"
#include "Database.h"
#include "FolderItem.h"
#include "LongBinaryStream.h"
#include "Thread.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace Code {

inline QString AppName;          // "Corvanite"
inline QString AppNameLower;     // "corvanite"
inline platform::FolderItemPtr AppDataFolder;
inline QString MessageFileURL;
inline QString HelpPage;
inline QString HomePage;
inline platform::FolderItemPtr fGlobalDB;  // "Corvanite.sdb" beside the program
inline bool FirstRun = false;
inline bool UpdateFetched = false;
inline bool GotMessage = false;
inline int32_t VantorelMessageID = 0;

// The database write token: DBFree (true = free) guarded by DBLock. DBLock is null until the settings
// row has been read at start-up; without it LockDB() throws NoWriteToken.
inline std::unique_ptr<platform::CriticalSection> DBLock;
inline bool DBFree = false;

struct NoWriteToken : std::exception {
    const char* what() const noexcept override { return "no database write token"; }
};

// The maker's web site: "http://" + host, no trailing slash. The host can be changed (tests).
QString WebSite();
void SetMakerHost(const QString& host);

// The fingerprint of the file at `path`: 8 upper-case hex digits of the standard CRC-32 of its data, or
// the empty text when the path names nothing, the file is empty, or its data cannot be read. Yields
// once per 4096-byte block.
QString CalcCRC(const QString& path);
// The fingerprint text of a finished CRC value.
QString CrcText(uint32_t crc);

// Reads the data of `file` to its end in blocks of 4096 bytes, yielding once per block, and gives its
// fingerprint text; the empty text when the data cannot be opened or a read fails (the CRC of the bytes
// that did come is not the file's). afterBlock(n) is called after every read inside the loop with the
// number of bytes just read (0 for the read that finds the end).
template <class AfterBlock>
QString Fingerprint(const platform::FolderItem& file, AfterBlock&& afterBlock) {
    constexpr size_t kBlockSize = 4096;
    platform::LongBinaryStream stream(file);
    if (!stream.IsOpen()) return {};
    int32_t crc = 0;
    const unsigned char* block = nullptr;
    size_t n = stream.NextBlock(block, kBlockSize);
    while (n > 0) {
        crc = platform::Crc32_MemoryBlock(block, 0, n, crc);
        n = stream.NextBlock(block, kBlockSize);
        afterBlock(n);
        platform::Yield();
    }
    if (stream.ReadError()) return {};
    return CrcText(static_cast<uint32_t>(crc));
}

QString FindExt(const QString& name);                       // "photo.JPG" -> "jpg"; no point -> ""
int InstrRev(const QString& source, const QString& find);   // 1-based, ignoring case; 0 when absent
bool IgnoreItem(const platform::FolderItem& f);             // the folder import's skip list

// Takes the write token when it is free; never waits.
bool LockDB();

// A holder's share of the token: Take() waits for it, trying again once it is given back and every 100 ms,
// using no processor time between tries; the destructor gives it back exactly once if it was taken,
// however the run ends (normal end, error or kill). A writer declares its token before its
// platform::Transaction, so that leaving the scope rolls back what is not committed first and gives the
// token back after: no write of the holder outlives its hold of the token.
class WriteToken {
public:
    WriteToken() = default;
    ~WriteToken() { GiveBack(); }
    WriteToken(const WriteToken&) = delete;
    WriteToken& operator=(const WriteToken&) = delete;

    void Take(platform::Thread& self);  // throws NoWriteToken without a token
    void GiveBack();
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// Connects `db` to fGlobalDB, retrying every 100 ms until it succeeds.
void ConnectWithRetry(platform::SQLiteDatabase& db, platform::Thread& self);

// Hands the statements to a new background SaveData thread and returns at once.
void SaveToDB(std::vector<platform::SqlStatement> sql, const QString& ReturnTo);

// Puts every global back to its start value (tests).
void ResetForTesting();

}  // namespace Code
