#include "ImportFolder.h"

#include "CodeFingerprint.h"
#include "FileList.h"
#include "Implicit.h"
#include "Log.h"
#include "ProcessFolder.h"
#include "ReadAhead.h"
#include "Text.h"
#include "Transaction.h"
#include "Ui.h"
#include "WriteToken.h"

#include <QLabel>
#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

namespace {

constexpr int64_t kLargeFile = 1024 * 1024;  // files this long or longer show their progress while read
constexpr int kBlocksPerRefresh = 251;

// The window this run reports to, or nullptr once it has been closed: the run's stop signal. The window
// kills the run before it goes, so a pointer stays good while the run only yields; it is fetched anew
// after a sub-folder's walk, whose message box runs an event loop on this thread's stack.
ProcessFolder* Reporting() {
    ProcessFolder* w = platform::Implicit<ProcessFolder>::Existing();
    return w && !w->UserClosed ? w : nullptr;
}

double Megabytes(int64_t bytes) { return static_cast<double>(bytes) / 1024.0 / 1024.0; }

QString Count(int value) { return platform::Format(value, "###,##0"); }

}  // namespace

void ImportFolder::Event_Run() {
    try {
        platform::SQLiteDatabase db;
        Code::ConnectWithRetry(db, *this);
        // Declared before the transaction: however the run ends (a kill included), what is not committed
        // is rolled back first and the token given back after.
        Code::WriteToken token;
        token.Take(*this);
        HaveLock = true;
        platform::Transaction transaction(db);
        platform::ListAhead ahead;
        // The window closed or the walk failed: nothing is committed.
        if (!DoFolder(*pFolder, [&] { return ahead.First(*pFolder); }, ahead, db)) return;
        transaction.Commit();
        if (ProcessFolder* w = Reporting()) w->stStatus->setText("All done.");
    } catch (...) {
        // No write token (the settings row was never read): the run ends silently. Once the run holds the
        // token, what ends it (a transaction that cannot begin or commit, a failed lookup or insert, no
        // descriptor left) shows its cause, and nothing of the run is kept.
        platform::RethrowIfKilled();
        platform::LogCaught("folder import");
        if (ProcessFolder* w = HaveLock ? Reporting() : nullptr) w->stStatus->setText(platform::StoppedByError());
    }
}

bool ImportFolder::DoFolder(const platform::FolderItem& f, const platform::ListAhead::Source& listing,
                            platform::ListAhead& ahead, platform::SQLiteDatabase& db) {
    try {
        platform::CheckStack();
        ProcessFolder* w = Reporting();
        if (!w) return false;

        const platform::ListAhead::Listing held = listing();
        const platform::FileListMBS& list = *held;
        const int n = list.Count();
        // The files the walk fingerprints, in order. The skip list also keeps symbolic links out (the
        // listing gives them length 0). They are opened ahead while the walk works through them, but only
        // as far as the next folder entry: a file is read when the walk gets near it, not before the walk
        // of a sub-folder listed ahead of it, and no level of the walk holds files while a deeper one works.
        std::vector<int> files;
        std::vector<size_t> runEnds;  // where each run of files between two folder entries ends in `files`
        for (int i = 0; i < n; ++i) {
            if (list.Directory(i)) runEnds.push_back(files.size());
            else if (!Code::IgnoreItem(list.Name(i), list.DataLength(i))) files.push_back(i);
        }
        runEnds.push_back(files.size());
        size_t nextFile = 0;
        std::optional<platform::ReadAhead> data;  // the run in hand
        w->FolderBar->setValue(0);
        w->FolderBar->setMaximum(n);
        w->stStatus->setText("Processing files...");
        w->stFolder->setText("Folder: " + f.AbsolutePath());

        for (int i = 0; i < n; ++i) {
            if (!Reporting()) return false;
            if (list.Directory(i)) {
                data.reset();
                DoFolder(*list.Item(i), [&] { return ahead.Sub(held, i); }, ahead, db);
            } else if (nextFile < files.size() && files[nextFile] == i) {
                if (!data) {
                    const size_t first = nextFile;
                    const size_t end = *std::upper_bound(runEnds.begin(), runEnds.end(), first);
                    data.emplace(list.FolderFd(), end - first, [&, first](size_t k) { return list.OpenName(files[first + k]); });
                }
                ++nextFile;
                ++FilesRead;
                platform::LongBinaryStream file = data->Next();
                platform::ThrowIfOutOfDescriptors(file.OpenError());
                if (DoCRC(file, list.Name(i), list.DataLength(i), db)) ++FilesAdded;
            }
            if (!(w = Reporting())) return false;
            w->FolderBar->setValue(i + 1);
            w->stCount->setText(Count(i + 1));
            w->stFilesRead->setText(Count(FilesRead));
            w->stFilesAdded->setText(Count(FilesAdded));
            Sleep(10, true);
            platform::Yield();
        }

        if (!(w = Reporting())) return false;  // a run whose window has closed commits nothing more
        w->FolderBar->setValue(w->FolderBar->maximum());
        return true;
    } catch (const platform::StackOverflowException&) {
        // Shown at the level that ran out of stack, which still has the reserve a modal box needs.
        platform::ui().MsgBox("Stack Overflow. You have too many nested folders.");
    } catch (const std::system_error&) {
        throw;  // no descriptor left: the run ends, not only this folder's walk
    } catch (const platform::DatabaseError&) {
        throw;  // the database refused a lookup or an insert: so it would the next ones
    } catch (...) {
        // Any other error ends this folder's walk only; the caller goes on with its next entry.
        platform::RethrowIfKilled();
        platform::LogCaught("folder import, walk of a folder");
    }
    return false;
}

QString ImportFolder::CalcCRC(platform::LongBinaryStream& data, int64_t length) {
    ProcessFolder* const w = Reporting();
    if (!w) return {};
    try {
        if (length < 1) return {};

        const bool large = length >= kLargeFile;
        w->FileBar->setValue(0);
        w->FileBar->setMaximum(large ? static_cast<int>(Megabytes(length)) : 100);

        int64_t total = 0;
        int blocks = 0;
        const QString crc = Code::Fingerprint(data, [&](size_t count) {
            if (!large) return;
            total += static_cast<int64_t>(count);
            if (++blocks == kBlocksPerRefresh) {
                blocks = 0;
                w->FileBar->setValue(static_cast<int>(Megabytes(total)));
                w->stSize->setText(platform::Format(Megabytes(total), "###,###,##0") + "mb");
            }
        });
        w->FileBar->setValue(w->FileBar->maximum());
        w->stSize->setText(platform::Format(Megabytes(length), "###,###,##0.00") + "mb");
        return crc;
    } catch (...) {
        platform::RethrowIfKilled();
        platform::LogCaught("folder import, fingerprint of a file");
        return {};
    }
}

bool ImportFolder::DoCRC(platform::LongBinaryStream& data, const QString& name, int64_t length,
                         platform::SQLiteDatabase& db) {
    try {
        if (ProcessFolder* w = Reporting()) w->stFile->setText(name);
        const QString crc = CalcCRC(data, length);
        // The empty text is no fingerprint: stored, it would make every later unreadable or vanished file
        // look as if it were already in the collection.
        if (crc.isEmpty()) return false;
        const platform::RecordSetPtr found =
            db.SQLSelect(platform::SqlStatement("Select CRC from FingerPrint where CRC=?", {crc}));
        if (!found) throw platform::DatabaseError(db.ErrorCode(), db.ErrorMessage());
        if (!found->Eof()) return false;
        platform::DatabaseRecord record;
        record.Column("CRC", crc);
        db.InsertRecord("FingerPrint", record);
        if (db.Error()) throw platform::DatabaseError(db.ErrorCode(), db.ErrorMessage());
        return true;
    } catch (const platform::DatabaseError&) {
        throw;  // ends the run (see Event_Run)
    } catch (...) {
        platform::RethrowIfKilled();
        platform::LogCaught("folder import, lookup or insert of a fingerprint");
        return false;
    }
}
