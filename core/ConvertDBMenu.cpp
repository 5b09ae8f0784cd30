#include "ConvertDBMenu.h"

#include "Application.h"

#include <QMenu>
#include <QMenuBar>

ConvertDBMenu& ConvertDBMenu::Get() {
    // Never destroyed: its menu is a widget, which must not outlive the application object's destruction.
    static auto* instance = new ConvertDBMenu;
    return *instance;
}

ConvertDBMenu::ConvertDBMenu() {
    FileMenu = new QMenu("&File");
    mConvertExit = FileMenu->addAction("Exit");
    // In the notice state this is the only way out besides closing the window: it ends the program.
    connect(mConvertExit, &QAction::triggered, this, [] { platform::Quit(); });
}

void ConvertDBMenu::AttachTo(QMenuBar* bar) { bar->addMenu(FileMenu); }
