#pragma once
// The application object: fills the Code globals, opens or creates the database file, reads the
// settings row and shows the main window (or the old-database notice). Owns the Help menu's handlers.
#include "Database.h"

#include <memory>

class App {
public:
    static App& Get();

    void Event_Open();
    bool OpenDB();
    void LoadSettings();
    // False only when another start took the file's name first; the caller then opens that file.
    bool CreateDatabase();
    void CheckForMods();

    bool _mGetMessage_Action();
    bool _mAbout_Action();
    bool _mAppDataFolder_Action();
    bool _mProgramFolder_Action();
    bool _mHelpPage_Action();
    bool _mFarrowick_Action();

    // Binds the handlers above to MenuBar1's items.
    void BindMenuHandlers();

    std::unique_ptr<platform::SQLiteDatabase> db;
    bool dbProblem = false;

    // Forgets the application object (tests start the program more than once per process).
    static void ResetForTesting();

private:
    App() = default;
    bool quitting_ = false;  // the database file could not be named: the program is ending
};
