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
        // No write token (the settings row was never read) or any other failure: the run ends silently.
        platform::RethrowIfKilled();
        platform::LogCaught("folder import");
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
        // The files the walk fingerprints, in order, opened ahead while it works through the entries. The
        // skip list also keeps symbolic links out (the listing gives them length 0).
        std::vector<int> files;
        for (int i = 0; i < n; ++i)
            if (!list.Directory(i) && !Code::IgnoreItem(list.Name(i), list.DataLength(i))) files.push_back(i);
        size_t nextFile = 0;
        platform::ReadAhead data(list.FolderFd(), files.size(), [&](size_t k) { return list.OpenName(files[k]); });
        w->FolderBar->setValue(0);
        w->FolderBar->setMaximum(n);
        w->stStatus->setText("Processing files...");
        w->stFolder->setText("Folder: " + f.AbsolutePath());

        for (int i = 0; i < n; ++i) {
            if (!Reporting()) return false;
            if (list.Directory(i)) {
                DoFolder(*list.Item(i), [&] { return ahead.Sub(held, i); }, ahead, db);
            } else if (nextFile < files.size() && files[nextFile] == i) {
                ++nextFile;
                ++FilesRead;
                platform::LongBinaryStream file = data.Next();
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
        if (!found || !found->Eof()) return false;
        platform::DatabaseRecord record;
        record.Column("CRC", crc);
        db.InsertRecord("FingerPrint", record);
        return !db.Error();
    } catch (...) {
        platform::RethrowIfKilled();
        platform::LogCaught("folder import, lookup or insert of a fingerprint");
        return false;
    }
}
