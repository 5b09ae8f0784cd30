// The Batch window's command handlers: the Action handlers of its push buttons. Each job's worker does
// the work; a handler only starts it (and "Load Batch" first asks for the folder and locks the window).
#include "Batch.h"

#include "BatchAddFingerprints.h"
#include "BatchFindDupes.h"
#include "BatchFindDupesInDB.h"
#include "BatchLoadFolder.h"
#include "Code.h"
#include "SaveData.h"
#include "Ui.h"

#include <QLabel>
#include <vector>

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

void Batch::pbFindDupesInBatch_Action() {
    // The worker locks the window only once it runs: a second press before then must not orphan it.
    if (tFindDupes && tFindDupes->State() != platform::Thread::NotRunning) return;
    tFindDupes = std::make_shared<BatchFindDupes>();
    tFindDupes->Run();
}

void Batch::pbFindDupesInFingerPrint_Action() {
    // The worker locks the window only once connected: a second press while it waits must not start another.
    if (tFindDupesInDB && tFindDupesInDB->State() != platform::Thread::NotRunning) return;
    tFindDupesInDB = std::make_shared<BatchFindDupesInDB>();
    tFindDupesInDB->Run();
}

void Batch::pbAddFingerPrints_Action() {
    // The worker locks the window at its first turn: a press before then must not start another.
    if (tAdd && tAdd->State() != platform::Thread::NotRunning) return;
    tAdd = std::make_shared<BatchAddFingerprints>();
    tAdd->Run();
}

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
