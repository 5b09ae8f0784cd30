#pragma once
// The application's menu bar: the File, Edit and Help menus as one shared set of QMenus and QActions.
// Each window that shows the bar makes a QMenuBar and adds these menus; the actions are shared, so a
// handler bound once works from every window and with no window open.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>

class MenuBar1 : public QObject {
    Q_OBJECT
public:
    static MenuBar1& Get();

    // Fills `bar` with the three menus.
    void AttachTo(QMenuBar* bar);

    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* mHelp = nullptr;

    QAction* mExit = nullptr;
    QAction* EditUndo = nullptr;
    QAction* EditCut = nullptr;
    QAction* EditCopy = nullptr;
    QAction* EditPaste = nullptr;
    QAction* EditClear = nullptr;
    QAction* mHelpPage = nullptr;
    QAction* mFarrowick = nullptr;
    QAction* mGetMessage = nullptr;
    QAction* mProgramFolder = nullptr;
    QAction* mAppDataFolder = nullptr;
    QAction* mAbout = nullptr;

private:
    MenuBar1();
    void Untitled1();
    void Untitled2();
    void Untitled3();
};
