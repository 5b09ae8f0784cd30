#pragma once
// The "Batch Processing" window: the batch list, the twelve command buttons, the progress strip, and the
// workers that run its jobs. One window at a time, reached through platform::Implicit<Batch>::Get()
// (which opens it when none is open); the workers reach it the same way and write its controls directly,
// since they run as cooperative threads on the GUI thread. Closing the window saves its geometry and
// column widths through Code::SaveToDB and kills its running workers; it is then deleted.
//
// One job at a time: while a worker runs or waits (for its connection, for the write token), the commands
// that would start another job or change the rows (the job buttons, "Clear Batch", "Clear Selected", a
// click on a heading) do nothing, whether or not their controls are enabled then. A job runs from
// DisableScreen() to EnableScreen(): meanwhile only "Stop" and "Help" can be pressed. The search of the
// database waits for its connection with the window enabled, and the search for a duplicate's match
// ("Open Match", "Scroll to Match") runs with it enabled. Texts written to stCount and stStatus are
// painted at the next turn of the event loop.
#include "BatchList.h"
#include "Database.h"
#include "LockedLayout.h"
#include "ProgressBar.h"
#include "Thread.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <memory>

class BatchAddFingerprints;
class BatchDeleteFiles;
class BatchFindDupes;
class BatchFindDupesInDB;
class BatchLoadFolder;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

class Batch : public QWidget {
    Q_OBJECT
public:
    Batch();

    // Set by "Stop", cleared when a job starts, polled by the running worker.
    bool StopFlag = false;
    std::unique_ptr<platform::SQLiteDatabase> db;  // the window's own connection
    std::shared_ptr<BatchLoadFolder> tLoadFolder;
    std::shared_ptr<BatchFindDupes> tFindDupes;
    std::shared_ptr<BatchAddFingerprints> tAdd;
    std::shared_ptr<BatchFindDupesInDB> tFindDupesInDB;
    std::shared_ptr<platform::Thread> tFindMatch;  // the last search for a duplicate's match

    BatchList* List;
    QGroupBox* Buttons;
    QFrame* Rectangle2;
    platform::ProgressBar* Bar1;
    QFrame* Rectangle12;
    QLabel* stCount;
    QFrame* Rectangle1;
    QLabel* stStatus;
    QPushButton* pbLoadBatch;
    QPushButton* pbFindDupesInBatch;
    QPushButton* pbFindDupesInFingerPrint;
    QPushButton* pbShowFile;
    QPushButton* pbShowMatch;
    QPushButton* pbScrollToMatch;
    QPushButton* pbClear;
    QPushButton* pbClearSelected;
    QPushButton* pbDeleteFiles;
    QPushButton* pbHelp;
    QPushButton* pbAddFingerPrints;
    QPushButton* pbStop;

    void List_DoubleClick();
    // Rows whose Dupe cell is "True" are drawn in blue. Always false: the list draws the text itself.
    bool List_CellTextPaint(QColor& textColor, int row, int column);
    // Column 1 ("Size") compares as numbers and never answers equal (result 1 or -1); other columns are
    // left to the list (false).
    bool List_CompareRows(int row1, int row2, int column, int& result);
    // The key with character code 127 presses "Clear Selected". Always false: the list sees the key too.
    bool List_KeyDown(const QString& key);
    // The command handlers, in BatchCommands.cpp.
    void pbLoadBatch_Action();
    void pbFindDupesInBatch_Action();
    void pbFindDupesInFingerPrint_Action();
    void pbAddFingerPrints_Action();
    void pbClear_Action();
    void pbClearSelected_Action();
    void pbHelp_Action();
    void pbStop_Action();
    void Event_Resized();
    void Event_Close();
    void Event_Open();
    void EnableScreen();
    void DisableScreen();
    // Whether a job of this window runs or waits.
    bool JobRunning() const;

    std::shared_ptr<BatchDeleteFiles> tDeleteFiles;
    // "Open File" shows a JPEG or GIF in a new viewer and launches any other file; "Open Match" shows the
    // row's match in a "Match" viewer and "Scroll to Match" selects it; "Delete Selected" asks, then starts
    // the delete worker. In BatchCommands.cpp.
    void pbShowFile_Action();
    void pbShowMatch_Action();
    void pbScrollToMatch_Action();
    void pbDeleteFiles_Action();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The window's workers, in the order in which closing the window kills them.
    std::array<std::shared_ptr<platform::Thread>, 6> Workers() const;
    QPushButton* AddButton(const QString& caption, int left, int top, int width, const QString& helpTag);
    // "Stop" gets the opposite state of the list and the job buttons.
    void SetJobControlsEnabled(bool enabled);

    platform::LockedLayout layout_;
};
