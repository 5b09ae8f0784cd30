#pragma once
// The old-database notice's menu bar: one File menu with "Exit". One shared set of QMenu and QAction,
// made on first use and kept until the program ends; a window shows it by filling its own QMenuBar.
#include <QObject>

class QAction;
class QMenu;
class QMenuBar;

class ConvertDBMenu : public QObject {
    Q_OBJECT
public:
    static ConvertDBMenu& Get();

    // Adds the File menu to `bar`.
    void AttachTo(QMenuBar* bar);

    QMenu* FileMenu = nullptr;
    QAction* mConvertExit = nullptr;

private:
    ConvertDBMenu();
};
