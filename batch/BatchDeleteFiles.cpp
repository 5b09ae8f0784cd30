#include "BatchDeleteFiles.h"

#include "Batch.h"
#include "BatchSteps.h"
#include "Implicit.h"
#include "ListedFile.h"
#include "Log.h"
#include "NativePath.h"
#include "Text.h"
#include "Ui.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <vector>

namespace {

using platform::ListedFile;

// The file of a row, as the loader listed it.
ListedFile RowFile(BatchList& list, int row) {
    return ListedFile(platform::ToNative(list.Cell(row, BatchCell::Path)), platform::ToNative(list.List(row)),
                      list.Model().Identity(row));
}

// "1 file" or "N files".
QString Files(int count) { return platform::CStr(count) + (count == 1 ? " file" : " files"); }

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
    int failed = 0;      // rows whose file could be neither moved nor deleted
    int firstError = 0;  // the cause of the first of them
    // Removes the row at `index` when its file left or is gone, closing the viewer of a file that left;
    // true when it did. Rows whose file stayed keep their place and their selection.
    const auto settle = [&](int index, const ListedFile& file, ListedFile::Outcome outcome) {
        if (outcome == ListedFile::Outcome::Failed && failed++ == 0) firstError = file.Error();
        if (outcome != ListedFile::Outcome::Done && outcome != ListedFile::Outcome::Gone) return false;
        if (outcome == ListedFile::Outcome::Done) CloseWindowTitled(RowPath(*list, index));
        list->RemoveRow(index);
        ++removed;
        return true;
    };
    const auto progress = [&] {
        if (refresh.Due() && removed > shown) {
            shown = removed;
            w->Bar1->setValue(removed);
            w->stCount->setText(platform::Format(removed, "###,##0"));
        }
    };

    // The list is locked while the worker runs, so one pass meets every selected row. A row whose file no
    // Trash took keeps its index through the pass: rows are removed only below it.
    std::vector<int> untrashed;
    for (int index = 0; index <= list->ListCount() - 1; ++index) {
        if (list->Selected(index)) {
            list->SetScrollPosition(index);
            ListedFile file = RowFile(*list, index);
            const ListedFile::Outcome outcome = file.MoveToTrash();
            if (settle(index, file, outcome)) {
                --index;
            } else if (outcome == ListedFile::Outcome::NoTrash) {
                untrashed.push_back(index);
            }
        }
        progress();
        if (w->StopFlag) break;
        platform::Yield();
    }

    // The files that no Trash took go for good only when the user says so, once for all; after a Stop
    // nothing more is done with them.
    int kept = static_cast<int>(untrashed.size());
    const QString question = Files(kept) + " could not be moved to the Trash. Delete " + (kept == 1 ? "it" : "them") +
                             " permanently?";
    if (kept > 0 && !w->StopFlag && platform::ui().OkCancel(question, "Corvanite") == platform::Ui::Answer::Ok) {
        int gone = 0;  // rows removed by this loop, all above the rows still to come
        for (const int row : untrashed) {
            const int index = row - gone;
            list->SetScrollPosition(index);
            ListedFile file = RowFile(*list, index);
            gone += settle(index, file, file.Delete());
            --kept;
            progress();
            if (w->StopFlag) break;
            platform::Yield();
        }
    }

    // Every file that stayed is named: those that could not leave, then those the user kept.
    QStringList stayed;
    if (failed > 0) stayed << Files(failed) + " could not be deleted: " + platform::SystemCause(firstError);
    if (kept > 0) stayed << Files(kept) + (kept == 1 ? " was" : " were") + " not moved to the Trash.";
    w->stStatus->setText(stayed.isEmpty() ? QStringLiteral("All done.") : "Stopped: " + stayed.join(' '));
    w->stCount->setText(platform::Format(list->ListCount(), "###,###"));
    w->EnableScreen();
}
