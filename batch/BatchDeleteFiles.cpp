#include "BatchDeleteFiles.h"

#include "Batch.h"
#include "BatchSteps.h"
#include "FolderItem.h"
#include "Implicit.h"
#include "Text.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <vector>

namespace {

// Moves the file to the Trash; only where that fails is it deleted. Never both: a file made at the old
// place by another program in between is not touched.
void TrashOrDelete(platform::FolderItem& file) {
    if (!file.MoveToTrash()) file.Delete();
}

// Closes the first open window whose title is `path` (exactly: two paths that differ in case only name two
// files), yielding after each window that does not match.
void CloseWindowTitled(const QString& path) {
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) windows.emplace_back(w);
    for (const QPointer<QWidget>& w : windows) {
        if (w && w->isVisible() && w->windowTitle() == path) {
            w->close();
            return;
        }
        platform::Yield();
    }
}

}  // namespace

void BatchDeleteFiles::Event_Run() {
    Batch* w = platform::Implicit<Batch>::Get();
    BatchList* list = w->List;
    w->DisableScreen();
    w->StopFlag = false;
    w->Bar1->setMaximum(list->SelCount());
    w->stStatus->setText("Deleting files...");

    RefreshTicker refresh;
    int removed = 0;
    int shown = 0;
    while (list->SelCount() >= 1) {
        for (int index = 0; index <= list->ListCount() - 1; ++index) {
            if (list->Selected(index)) {
                list->SetScrollPosition(index);
                // A row without a name names no file (its folder is not to be touched).
                const platform::FolderItemPtr file =
                    list->List(index).isEmpty() ? nullptr : platform::GetFolderItem(RowPath(*list, index));
                if (file && file->Exists()) {
                    TrashOrDelete(*file);
                    CloseWindowTitled(file->AbsolutePath());
                }
                list->RemoveRow(index);
                ++removed;
                --index;
            }
            if (refresh.Due() && removed > shown) {
                shown = removed;
                w->Bar1->setValue(removed);
                w->stCount->setText(platform::Format(removed, "###,##0"));
            }
            if (w->StopFlag) break;
            platform::Yield();
        }
        if (w->StopFlag) break;
        platform::Yield();
    }

    w->stStatus->setText("All done.");
    w->stCount->setText(platform::Format(list->ListCount(), "###,###"));
    w->EnableScreen();
}
