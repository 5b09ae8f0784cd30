#pragma once
// The "Process Folder" window: asks for a folder when it is created, remembers it in the settings row and
// runs the folder import worker (ImportFolder), which writes its progress into the controls below.
// Reached through platform::Implicit<ProcessFolder>; deleted when closed. Closing kills a running worker.
// GUI thread only.
#include "Database.h"
#include "LockedLayout.h"
#include "ProgressBar.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

class ImportFolder;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

class ProcessFolder : public QWidget {
    Q_OBJECT
public:
    ProcessFolder();
    ~ProcessFolder() override;

    // Asks for the folder and starts the worker; run once by the implicit accessor.
    void Event_Open();
    void pbHelp_Action();

    bool UserClosed = false;  // set once the window closes: the worker's stop signal
    std::unique_ptr<platform::SQLiteDatabase> db;  // reads the settings row only
    std::shared_ptr<ImportFolder> t;               // the worker, once started

    QGroupBox* StatBox;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QLabel* stFilesRead;
    QLabel* stFilesAdded;
    QPushButton* pbHelp;
    QFrame* Rectangle6;
    QLabel* stFile;
    QFrame* Rectangle4;
    platform::ProgressBar* FileBar;
    QFrame* Rectangle5;
    QLabel* stSize;
    QFrame* Rectangle3;
    QLabel* stFolder;
    QFrame* Rectangle2;
    platform::ProgressBar* FolderBar;
    QFrame* Rectangle12;
    QLabel* stCount;
    QFrame* Rectangle1;
    QLabel* stStatus;

    void setVisible(bool visible) override;  // a window closed while opening is never shown

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;    // Event_Close
    void resizeEvent(QResizeEvent* event) override;  // Event_Resizing / Event_Resized

private:
    QFrame* Frame(QRect layout, int locks);
    void KillWorker();

    platform::LockedLayout layout_;
    QElapsedTimer lastPaint_;
    QTimer paintLater_;
};
