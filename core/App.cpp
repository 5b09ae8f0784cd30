#include "App.h"

#include "About.h"
#include "Code.h"
#include "ConvertDB.h"
#include "CriticalSection.h"
#include "FolderItem.h"
#include "GetMessage.h"
#include "Implicit.h"
#include "MenuBar1.h"
#include "Start.h"
#include "Ui.h"
#include "WriteToken.h"

#include <QCoreApplication>
#include <QKeySequence>

namespace {

App* instance = nullptr;

const char* const kCreateSettings =
    "CREATE TABLE Settings (ID integer, LastFolder varchar, BatchColumns varchar, BatchTop integer, "
    "BatchLeft integer, BatchHeight integer, BatchWidth integer, FingerPrintTop integer, "
    "FingerPrintLeft integer, FingerPrintHeight integer, FingerPrintWidth integer, "
    "FingerPrintColumns varchar, MDITop integer, MDILeft integer, MDIHeight integer, MDIWidth integer, "
    "DebugOn boolean, FirstRun boolean, LastMessageID integer, Future1 varchar, Future2 varchar, "
    "Future3 varchar, ViewerTop integer, ViewerLeft integer, ViewerHeight integer, ViewerWidth integer, "
    "ViewerMatchTop integer, ViewerMatchLeft integer, ViewerMatchHeight integer, ViewerMatchWidth integer, "
    "DBVersion varchar, LastUpdateMessageID integer, PRIMARY KEY(ID))";

// When the program quits, every committed page goes into Corvanite.sdb and the application's connection,
// by then the last one, closes: the file alone is the database at rest, with no log file beside it.
void CloseDatabaseAtQuit() {
    if (!instance || !instance->db) return;
    instance->db->Checkpoint(platform::SQLiteDatabase::CheckpointMode::Truncate);
    instance->db.reset();
}

// Sends the maker message request through the message window (made hidden when none is open).
void AskForMessage(bool GetMsgAgain) {
    Code::GotMessage = true;
    GetMessage* window = platform::Implicit<GetMessage>::Get();
    window->GetMsgAgain = GetMsgAgain;
    window->Web->Get(Code::MessageFileURL);
}

}  // namespace

App& App::Get() {
    if (!instance) instance = new App();
    if (QCoreApplication* application = QCoreApplication::instance()) {
        [[maybe_unused]] static const bool watching =
            QObject::connect(application, &QCoreApplication::aboutToQuit, &CloseDatabaseAtQuit);
    }
    return *instance;
}

void App::ResetForTesting() {
    delete instance;
    instance = nullptr;
}

void App::Event_Open() {
    try {
        Code::AppName = QStringLiteral("Corvanite");
        Code::AppNameLower = Code::AppName.toLower();
        Code::AppDataFolder = platform::GetFolderItem(QString());
        Code::MessageFileURL = Code::WebSite() + "/generic_message.txt?source=" + Code::AppName + "OSX-v" +
                               platform::LongVersion();
        Code::HelpPage = Code::WebSite() + "/" + Code::AppNameLower + "/help.html?source=" + Code::AppName;
        Code::HomePage = Code::WebSite() + "/" + Code::AppNameLower + "/index.html";
        if (!OpenDB()) {
            if (!quitting_) platform::ShowWindow<ConvertDB>();
            return;
        }
        LoadSettings();
        platform::ShowWindow<Start>();
    } catch (const std::exception&) {
        if (!dbProblem) platform::MsgBox(QStringLiteral("An error occurred in App.Open"));
    }
}

bool App::OpenDB() {
    try {
        db = std::make_unique<platform::SQLiteDatabase>();
        platform::FolderItemPtr folder = platform::AppFolder();
        platform::FolderItemPtr f = folder ? folder->Child(QStringLiteral("Corvanite.sdb")) : nullptr;
        if (!f) {
            platform::MsgBox(QStringLiteral("Can't access Corvanite.sdb database file."));
            quitting_ = true;
            QCoreApplication::quit();
            return false;
        }
        Code::fGlobalDB = f;
        if (f->Exists()) {
            db->SetDatabaseFile(Code::fGlobalDB);
            if (!db->Connect()) {
                dbProblem = true;
                return false;
            }
            CheckForMods();
            return true;
        }
        CreateDatabase();
        return true;
    } catch (const std::exception&) {
        platform::MsgBox(QStringLiteral("An error occurred in App.OpenDB"));
        return false;
    }
}

void App::CreateDatabase() {
    db = std::make_unique<platform::SQLiteDatabase>();
    db->SetDatabaseFile(Code::fGlobalDB);
    if (!db->CreateDatabaseFile()) {
        platform::MsgBox(QStringLiteral("Can't create Corvanite.sdb database file."));
        return;
    }
    db->SQLExecute("BEGIN");
    db->SQLExecute("CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))");
    db->SQLExecute(kCreateSettings);

    platform::DatabaseRecord row;
    row.Column("LastFolder", "");
    row.Column("BatchColumns", "100,50,37,100,50,60,50,160");
    const std::pair<const char*, int> integers[] = {
        {"BatchTop", 80},        {"BatchLeft", 80},       {"BatchHeight", 322},     {"BatchWidth", 640},
        {"MDITop", 80},          {"MDILeft", 80},         {"MDIHeight", 480},       {"MDIWidth", 640},
        {"LastMessageID", 0},    {"ViewerTop", 100},      {"ViewerLeft", 100},      {"ViewerHeight", 300},
        {"ViewerWidth", 320},    {"ViewerMatchTop", 110}, {"ViewerMatchLeft", 110}, {"ViewerMatchHeight", 300},
        {"ViewerMatchWidth", 320}};
    for (const auto& [column, value] : integers) row.IntegerColumn(column, value);
    row.BooleanColumn("FirstRun", true);
    row.Column("DBVersion", "1.0.0");
    db->InsertRecord("Settings", row);
    db->Commit();
}

void App::CheckForMods() {
    if (db->SQLSelect("Select ViewerMatchTop from Settings")) return;

    db->SQLExecute("BEGIN");
    for (const char* column : {"ViewerMatchTop", "ViewerMatchLeft", "ViewerMatchHeight", "ViewerMatchWidth"})
        db->SQLExecute(QStringLiteral("ALTER TABLE Settings ADD COLUMN %1 integer").arg(QLatin1String(column)));
    db->Commit();

    db->SQLExecute("BEGIN");
    for (const char* update :
         {"Update Settings Set ViewerMatchTop=110", "Update Settings Set ViewerMatchLeft=110",
          "Update Settings Set ViewerMatchHeight=300", "Update Settings Set ViewerMatchWidth=320",
          "Update Settings Set ViewerTop=100", "Update Settings Set ViewerLeft=100",
          "Update Settings Set ViewerHeight=300", "Update Settings Set ViewerWidth=320"})
        db->SQLExecute(update);
    db->Commit();
}

void App::LoadSettings() {
    platform::RecordSetPtr rs = db->SQLSelect("Select * from Settings");
    if (!rs) return;

    Code::DBLock = std::make_unique<platform::CriticalSection>();
    Code::DBFree = true;

    MenuBar1& menu = MenuBar1::Get();
    menu.mExit->setText(QStringLiteral("Quit"));
    menu.mExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    Code::VantorelMessageID = static_cast<int32_t>(rs->Field("LastMessageID").IntegerValue());
    Code::FirstRun = rs->Field("FirstRun").BooleanValue();
    rs.reset();

    if (Code::FirstRun) {
        db->SQLExecute("BEGIN");
        db->SQLExecute("Update Settings Set FirstRun='false'");
        db->Commit();
    }

    if (!Code::GotMessage) AskForMessage(false);
}

bool App::_mGetMessage_Action() {
    AskForMessage(true);
    return false;
}

bool App::_mAbout_Action() {
    platform::ShowWindow<About>();
    return false;
}

bool App::_mAppDataFolder_Action() {
    if (Code::AppDataFolder) platform::ui().Launch(*Code::AppDataFolder);
    return false;
}

bool App::_mProgramFolder_Action() {
    if (platform::FolderItemPtr folder = platform::GetFolderItem(QString())) platform::ui().Launch(*folder);
    return false;
}

bool App::_mHelpPage_Action() {
    platform::ui().ShowURL(Code::HelpPage);
    return false;
}

bool App::_mFarrowick_Action() {
    platform::ui().ShowURL(Code::WebSite() + "/farrowick/index.html?source=" + Code::AppName);
    return false;
}

void App::BindMenuHandlers() {
    MenuBar1& menu = MenuBar1::Get();
    const std::pair<QAction*, bool (App::*)()> bindings[] = {
        {menu.mGetMessage, &App::_mGetMessage_Action},       {menu.mAbout, &App::_mAbout_Action},
        {menu.mAppDataFolder, &App::_mAppDataFolder_Action}, {menu.mProgramFolder, &App::_mProgramFolder_Action},
        {menu.mHelpPage, &App::_mHelpPage_Action},           {menu.mFarrowick, &App::_mFarrowick_Action}};
    for (const auto& [action, handler] : bindings)
        QObject::connect(action, &QAction::triggered, [handler] { (App::Get().*handler)(); });
}
