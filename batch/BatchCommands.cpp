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
#include <functional>
#include <utility>
#include <vector>

namespace {

// Keeps `worker` in the window's `property` and starts it, unless a job of the window runs or waits: a
// worker locks the window only once it runs (the database search once connected), so the buttons alone
// do not keep a second job from starting.
template <class Property, class Worker>
void StartJob(const Batch& w, std::shared_ptr<Property>& property, std::shared_ptr<Worker> worker) {
    if (w.JobRunning()) return;
    property = std::move(worker);
    property->Run();
}

}  // namespace

void Batch::pbLoadBatch_Action() {
    if (JobRunning() || !db || !db->IsConnected()) return;
    platform::FolderItemPtr initial;
    if (auto rs = db->SQLSelect("Select * from Settings"); rs && !rs->Eof()) {
        auto last = platform::GetFolderItem(rs->Field("LastFolder").StringValue());
        if (last && last->Exists()) initial = last;
    }
    platform::FolderItemPtr folder = platform::ui().SelectFolder(initial, "Select", QString());
    if (!folder || JobRunning()) return;  // a search that waited for its connection may run by now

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

void Batch::pbFindDupesInBatch_Action() { StartJob(*this, tFindDupes, std::make_shared<BatchFindDupes>()); }

void Batch::pbFindDupesInFingerPrint_Action() {
    StartJob(*this, tFindDupesInDB, std::make_shared<BatchFindDupesInDB>());
}

void Batch::pbAddFingerPrints_Action() { StartJob(*this, tAdd, std::make_shared<BatchAddFingerprints>()); }

void Batch::pbClear_Action() {
    if (JobRunning()) return;
    List->DeleteAllRows();
    stCount->setText("0");
}

// Removes every selected row in one pass; the others keep their order.
void Batch::pbClearSelected_Action() {
    if (!JobRunning()) List->RemoveSelectedRows();
}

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

// Starts the search for the row that the selected row duplicates within the batch, unless a job runs or
// waits; refuses at once, telling the user why, a row that no search in the batch matched. The search looks
// for the first row, in display order, whose RowID is the row's MatchID, giving way after each row so that
// a long list does not hold up the event loop; it is the window's job while it runs, so no other job changes
// the rows under it. It hands the row to `found`, or tells the user that there is none. A row that no
// search has looked at yet (empty Dupe cell) is refused as "not a dupe" only when `emptyIsNoDupe`.
void FindMatch(Batch& w, bool emptyIsNoDupe, std::function<void(int row)> found) {
    const int row = w.List->ListIndex();
    if (row < 0 || w.JobRunning()) return;
    const QString dupe = w.List->Cell(row, BatchCell::Dupe);
    if (platform::Same(dupe, "false") || (emptyIsNoDupe && dupe.isEmpty())) {
        platform::MsgBox("This is not a dupe.");
        return;
    }
    if (platform::Same(w.List->Cell(row, BatchCell::MatchSource), "f")) {
        platform::MsgBox("This matched a file in the Fingerprints database.");
        return;
    }
    StartJob(w, w.tFindMatch,
             std::make_shared<platform::FunctionThread>(
                 [&list = *w.List, id = w.List->Cell(row, BatchCell::MatchID), found = std::move(found)] {
                     for (int m = 0; !id.isEmpty() && m <= list.ListCount() - 1; ++m) {
                         if (platform::Same(list.Cell(m, BatchCell::RowID), id)) return found(m);
                         platform::Yield();
                     }
                     platform::MsgBox("Can't find match. Maybe you removed it.");
                 }));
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
    // Always the JPEG decoder: the viewer is asked for "jpg" whatever the match's own type.
    FindMatch(*this, true, [this](int m) { OpenViewer(List->List(m), RowPath(*List, m), "jpg", "Match"); });
}

void Batch::pbScrollToMatch_Action() {
    FindMatch(*this, false, [this](int m) { List->SetListIndex(m); });
}

void Batch::pbDeleteFiles_Action() {
    if (JobRunning()) return;  // asked once, not again while its files are being deleted
    const int count = List->SelCount();
    if (platform::ui().OkCancel("Delete " + platform::CStr(count) + " files?", "Corvanite") != platform::Ui::Answer::Ok)
        return;
    StartJob(*this, tDeleteFiles, std::make_shared<BatchDeleteFiles>());
}
