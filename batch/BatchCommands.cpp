// The Batch window's command handlers: the Action handlers of its push buttons. Each job's worker does
// the work; a handler only starts it (and "Load Batch" first asks for the folder and locks the window).
#include "Batch.h"

#include "BatchAddFingerprints.h"
#include "BatchDeleteFiles.h"
#include "BatchFindDupes.h"
#include "BatchFindDupesInDB.h"
#include "BatchLoadFolder.h"
#include "BatchSteps.h"
#include "Code.h"
#include "SaveData.h"
#include "Ui.h"
#include "Viewer.h"

#include <QLabel>
#include <vector>

namespace {

// Whether a job's last worker is still running.
bool Running(const std::shared_ptr<platform::Thread>& worker) {
    return worker && worker->State() != platform::Thread::NotRunning;
}

// Starts a new worker for a job unless its last one still runs. A worker locks the window only once it
// runs (or, for the database search, once connected): a second press before then must not start another.
template <class Worker>
void StartUnlessRunning(std::shared_ptr<Worker>& worker) {
    if (Running(worker)) return;
    worker = std::make_shared<Worker>();
    worker->Run();
}

}  // namespace

void Batch::pbLoadBatch_Action() {
    if (!db || !db->IsConnected()) return;
    platform::FolderItemPtr initial;
    if (auto rs = db->SQLSelect("Select * from Settings"); rs && !rs->Eof()) {
        auto last = platform::GetFolderItem(rs->Field("LastFolder").StringValue());
        if (last && last->Exists()) initial = last;
    }
    platform::FolderItemPtr folder = platform::ui().SelectFolder(initial, "Select", QString());
    if (!folder) return;

    std::vector<platform::SqlStatement> sql;
    sql.emplace_back("Update Settings Set LastFolder=?", std::vector<QVariant>{folder->AbsolutePath()});
    Code::SaveToDB(std::move(sql), "none");

    DisableScreen();
    StopFlag = false;
    List->DeleteAllRows();
    tLoadFolder = std::make_shared<BatchLoadFolder>();
    tLoadFolder->pFolder = folder;
    tLoadFolder->Run();
}

void Batch::pbFindDupesInBatch_Action() { StartUnlessRunning(tFindDupes); }

void Batch::pbFindDupesInFingerPrint_Action() { StartUnlessRunning(tFindDupesInDB); }

void Batch::pbAddFingerPrints_Action() { StartUnlessRunning(tAdd); }

void Batch::pbClear_Action() {
    List->DeleteAllRows();
    stCount->setText("0");
}

// Removes every selected row in one pass; the others keep their order.
void Batch::pbClearSelected_Action() { List->RemoveSelectedRows(); }

void Batch::pbHelp_Action() {
    platform::ui().ShowURL(Code::WebSite() + "/corvanite/help_batch.html?source=" + Code::AppName);
}

void Batch::pbStop_Action() { StopFlag = true; }

namespace {

// Shows the file at `path` in a new picture viewer; `ext` chooses its decoder, `mode` its remembered place.
void OpenViewer(const QString& name, const QString& path, const QString& ext, const QString& mode) {
    auto* viewer = new Viewer();
    viewer->TheFilename = name;
    viewer->ThePath = path;
    viewer->TheExt = ext;
    viewer->MatchMode = mode;
    viewer->Init();
    viewer->LoadFile();
    viewer->show();
}

// The row that `row` duplicates within the batch, found by a linear search for its MatchID among the
// RowIDs in display order; -1, after telling the user why, when there is none. A row that no search has
// looked at yet (empty Dupe cell) is refused as "not a dupe" only when `emptyIsNoDupe`.
int MatchRow(const BatchList& list, int row, bool emptyIsNoDupe) {
    const QString dupe = list.Cell(row, BatchCell::Dupe);
    if (platform::Same(dupe, "false") || (emptyIsNoDupe && dupe.isEmpty())) {
        platform::MsgBox("This is not a dupe.");
        return -1;
    }
    if (platform::Same(list.Cell(row, BatchCell::MatchSource), "f")) {
        platform::MsgBox("This matched a file in the Fingerprints database.");
        return -1;
    }
    const QString id = list.Cell(row, BatchCell::MatchID);
    for (int m = 0; !id.isEmpty() && m <= list.ListCount() - 1; ++m) {
        if (platform::Same(list.Cell(m, BatchCell::RowID), id)) return m;
    }
    platform::MsgBox("Can't find match. Maybe you removed it.");
    return -1;
}

}  // namespace

void Batch::pbShowFile_Action() {
    const int row = List->ListIndex();
    if (row < 0) return;
    const QString ext = List->Cell(row, BatchCell::Type);
    const QString path = RowPath(*List, row);
    for (const char* picture : {"jpg", "jpeg", "jpe", "gif"}) {
        if (platform::Same(ext, picture)) return OpenViewer(List->List(row), path, ext, "Original");
    }
    if (const platform::FolderItemPtr file = platform::GetFolderItem(path)) platform::ui().Launch(*file);
    else platform::ui().Beep();
}

void Batch::pbShowMatch_Action() {
    const int row = List->ListIndex();
    if (row < 0) return;
    // Always the JPEG decoder: the viewer is asked for "jpg" whatever the match's own type.
    if (const int m = MatchRow(*List, row, true); m >= 0) OpenViewer(List->List(m), RowPath(*List, m), "jpg", "Match");
}

void Batch::pbScrollToMatch_Action() {
    const int row = List->ListIndex();
    if (row < 0) return;
    if (const int m = MatchRow(*List, row, false); m >= 0) List->SetListIndex(m);
}

void Batch::pbDeleteFiles_Action() {
    if (Running(tDeleteFiles)) return;  // asked once, not again while its files are being deleted
    const int count = List->SelCount();
    if (platform::ui().OkCancel("Delete " + platform::CStr(count) + " files?", "Corvanite") != platform::Ui::Answer::Ok)
        return;
    StartUnlessRunning(tDeleteFiles);
}
