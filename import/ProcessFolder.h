#pragma once
// The "Process Folder" window: asks for a folder when it is created, remembers it in the settings row and
// runs the folder import worker (ImportFolder), which writes its progress into the controls below.
// Reached through platform::Implicit<ProcessFolder>; deleted when closed. Closing kills a running worker.
// GUI thread only.
#include "Database.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class ImportFolder;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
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
    QProgressBar* FileBar;
    QFrame* Rectangle5;
    QLabel* stSize;
    QFrame* Rectangle3;
    QLabel* stFolder;
    QFrame* Rectangle2;
    QProgressBar* FolderBar;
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
    // A control's place in the 604 x 154 layout and the window edges it keeps its distance to.
    enum Lock { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    struct Placed {
        QWidget* control;
        QRect layout;
        int locks;
    };
    template <class C>
    C* Place(C* control, QRect layout, int locks);
    QFrame* Frame(QRect layout, int locks);
    void KillWorker();

    std::vector<Placed> placed_;
    QElapsedTimer lastPaint_;
    QTimer paintLater_;
};
