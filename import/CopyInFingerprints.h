#pragma once
// The "Copy Fingerprints" window: names the other fingerprint database file and shows the progress of the
// copy worker (CopyPrints) that merges that file's fingerprints into the program's database. Reached through
// platform::Implicit<CopyInFingerprints>; deleted when closed. Resizable in width only. GUI thread only.
//
// The main window hands a checked file over through HandOver(). A copy handed over while another runs
// shares the window: its worker waits for the write token and both report into the same controls.
// Closing kills the newest worker (`t`); the window going kills any older one still running too, since
// every worker writes into this window's controls.
#include "Database.h"
#include "LockedLayout.h"
#include "ProgressBar.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class CopyPrints;
class QLabel;

class CopyInFingerprints : public QWidget {
    Q_OBJECT
public:
    CopyInFingerprints();
    ~CopyInFingerprints() override;

    // The main window's hand-over of a confirmed file, in its order: TotalPrints, the text of stPath,
    // ImportDB, showing the window (made when none is open), then ProcessPrints.
    static void HandOver(int64_t TotalPrints, const QString& path, std::shared_ptr<platform::SQLiteDatabase> ImportDB);

    // Starts a new worker on ImportDB and TotalPrints; returns at once. An earlier worker goes on.
    void ProcessPrints();

    std::shared_ptr<CopyPrints> t;                      // the worker of the last ProcessPrints
    std::shared_ptr<platform::SQLiteDatabase> ImportDB;  // the other file, opened read-only
    int64_t TotalPrints = 0;                             // its FingerPrint rows when it was chosen

    QLabel* stProgress;
    QLabel* stPath;
    platform::ProgressBar* Bar;

protected:
    void closeEvent(QCloseEvent* event) override;    // Event_Close
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::LockedLayout layout_;
    std::vector<std::weak_ptr<CopyPrints>> started_;  // every worker started here, for the window's end
};
