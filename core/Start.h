#pragma once
// The main window: a fixed-size window with a tab panel of four pages (the fingerprint total, folder
// import, copy from another database file, finding duplicates). Reached through platform::Implicit<Start>;
// GUI thread only. Its connection `db` to Code::fGlobalDB lives as long as the window.
#include "Database.h"
#include "HttpSocket.h"
#include "Thread.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;

class Start : public QWidget {
    Q_OBJECT
public:
    // The windows that the pages open live above this library; the program sets these to show them
    // (and bring an open one forward). Unset, the buttons do nothing.
    static inline std::function<void()> ShowProcessFolder;
    static inline std::function<void()> ShowBatch;
    // Receives a checked database file the user confirmed: its FingerPrint row count, its absolute path
    // and the open connection to it. Unset, the connection is released and nothing more happens.
    static inline std::function<void(int64_t TotalPrints, const QString& path,
                                     std::shared_ptr<platform::SQLiteDatabase> ImportDB)>
        ShowCopyInFingerprints;

    Start();
    ~Start() override;  // kills a check of a chosen file that still runs

    // Asks for the update notice (once per run), then connects `db`; a failure is reported and the
    // window stays usable.
    void Event_Open();

    void pbSelectFolder_Action();
    void pbProcess_Action();
    void pbViewTotal_Action();
    // Asks for another fingerprint file, then checks and counts it in `tSelectDB`, which gives way while a
    // large or hostile file is read; a press while it runs does nothing.
    void pbSelectDB_Action();
    // A newer update notice is recorded and, except on the program's first run, shown in a new Message
    // window. Dropped when the settings row cannot be read.
    void FetchUpdate_PageReceived(const QString& content);

    platform::SQLiteDatabase db;
    std::shared_ptr<platform::Thread> tSelectDB;

    QTabWidget* TabControl = nullptr;
    QLabel* StaticText1 = nullptr;
    QPushButton* pbSelectFolder = nullptr;
    QPushButton* pbProcess = nullptr;
    QPushButton* pbViewTotal = nullptr;
    QLabel* StaticText2 = nullptr;
    QPushButton* pbSelectDB = nullptr;
    QLabel* StaticText3 = nullptr;
    QLabel* StaticText4 = nullptr;
    platform::HttpSocket* FetchUpdate = nullptr;

private:
    // Controls are placed in window coordinates above the tab panel and shown with their page.
    void PutOnPage(QWidget* control, int page, int left, int top, int width, int height);
    void ShowPage(int page);
    // The check, count and question that follow the choice of `file` in "Select Database File".
    void CheckPrintsFile(const platform::FolderItemPtr& file);

    std::array<std::vector<QWidget*>, 4> pageControls_;
};
