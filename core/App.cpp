#include "App.h"

#include "About.h"
#include "Code.h"
#include "ConvertDB.h"
#include "CriticalSection.h"
#include "FolderItem.h"
#include "GetMessage.h"
#include "Implicit.h"
#include "Log.h"
#include "MenuBar1.h"
#include "Start.h"
#include "Ui.h"
#include "WriteToken.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeySequence>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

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

// What an existing database file holds: nothing at all (an empty file, or what an interrupted creation
// left), the program's two tables, or things of another program only.
enum class Contents { Nothing, Program, Other };

// No answer when the file's schema cannot be read.
std::optional<Contents> LookInside(platform::SQLiteDatabase& db) {
    const platform::RecordSetPtr rs =
        db.SQLSelect("SELECT count(*), sum(type='table' AND lower(name)='fingerprint'), "
                     "sum(type='table' AND lower(name)='settings') FROM sqlite_master");
    if (!rs) return std::nullopt;
    if (rs->IdxField(1).IntegerValue() == 0) return Contents::Nothing;
    const bool program = rs->IdxField(2).IntegerValue() > 0 && rs->IdxField(3).IntegerValue() > 0;
    return program ? Contents::Program : Contents::Other;
}

// Removes the logs that SQLite keeps beside the database file at `path`. Beside a file that holds
// nothing, or none, they belong to no database, and a new file given that name would read them as its own.
void RemoveLogs(const QByteArray& path) {
    for (const char* log : {"-wal", "-shm", "-journal"}) ::unlink((path + log).constData());
}

// Removes what creations of other starts left when their process ended before the new file took its name:
// the files whose paths are `building` followed by the number of a process that is gone, and their logs. A
// live process's file stays, since a start that could not lock the folder may be building it right now.
void RemoveLeftovers(const QByteArray& building) {
    const qsizetype slash = building.lastIndexOf('/');
    const QByteArray prefix = building.mid(slash + 1);
    DIR* dir = ::opendir(building.left(std::max<qsizetype>(slash, 1)).constData());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix)) continue;
        bool number = false;
        const pid_t pid = name.mid(prefix.size()).split('-').first().toInt(&number);  // "123", "123-wal"
        if (number && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Starts of the program that share its folder look at Corvanite.sdb, make it and connect to it one at a time:
// OpenDB holds an exclusive lock on the folder from its first look at the file until App.db is connected to
// it, so that no start replaces a file that another has just made, removes logs that another uses, or reads
// a file that another is still setting up. Every message of OpenDB gives the lock back first: a message
// waiting for the user holds up no other start. A start holds the lock for milliseconds; one held longer (a
// start stopped by a signal, another program's lock) is waited for kStartLockWait at most. Where the folder
// cannot be locked in that time, starts go on without it, kept apart only by their build names and by taking
// the file's name only where no file is.
int startLock = -1;  // the locked folder's descriptor while held
constexpr std::chrono::seconds kStartLockWait{5};

void GiveBackStartLock() {
    if (startLock >= 0) ::close(startLock);
    startLock = -1;
}

class StartLock {
public:
    explicit StartLock(const QByteArray& folder) {
        startLock = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const QDeadlineTimer deadline(kStartLockWait);
        while (startLock >= 0 && ::flock(startLock, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) GiveBackStartLock();
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~StartLock() { GiveBackStartLock(); }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;
};

// A message of OpenDB, shown once the start lock is given back.
void Tell(const QString& text) {
    GiveBackStartLock();
    platform::MsgBox(text);
}

// A message box with the cause of the failure on a line of its own.
void ShowFailure(const QString& text, QString cause) {
    cause[0] = cause[0].toUpper();
    Tell(text + "\n" + cause);
}

platform::DatabaseRecord SettingsAtCreation() {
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
    return row;
}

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
        platform::FolderItemPtr folder = platform::AppFolder();
        platform::FolderItemPtr f = folder ? folder->Child(QStringLiteral("Corvanite.sdb")) : nullptr;
        if (!f) {
            platform::MsgBox(QStringLiteral("Can't access Corvanite.sdb database file."));
            quitting_ = true;
            QCoreApplication::quit();
            return false;
        }
        Code::fGlobalDB = f;
        const StartLock lock(folder->NativePath());
        for (;;) {  // round again only when another start took the name first
            db = std::make_unique<platform::SQLiteDatabase>();
            std::optional<Contents> contents = Contents::Nothing;  // what no file holds
            if (f->Exists()) {
                // A first look that changes nothing: only the program's own file is switched to WAL mode.
                db->SetDatabaseFile(Code::fGlobalDB);
                if (!db->Connect(platform::SQLiteDatabase::Journal::AsIs) || !(contents = LookInside(*db))) {
                    dbProblem = true;
                    return false;
                }
            }
            switch (*contents) {
            case Contents::Nothing:  // nothing to lose
                db.reset();
                if (CreateDatabase()) return true;
                continue;
            case Contents::Other:
                // No connection of the program names the file from now on, so none changes it.
                db.reset();
                Code::fGlobalDB.reset();
                Tell(QStringLiteral(
                    "Corvanite.sdb database file holds another program's tables. Corvanite leaves it untouched "
                    "and goes on without a database; move the file elsewhere for Corvanite to make a new one at "
                    "its next start."));
                return true;
            case Contents::Program:
                break;
            }
            if (!db->Connect()) {
                dbProblem = true;
                return false;
            }
            CheckForMods();
            return true;
        }
    } catch (const std::exception&) {
        platform::MsgBox(QStringLiteral("An error occurred in App.OpenDB"));
        return false;
    }
}

// The file is made whole under a name of this process's own in the same folder and takes its own name only
// then: a full disk or a crash leaves no Corvanite.sdb without its tables, and no two starts build in one
// file. The name is taken only where no file is, or replaces the file that holds nothing that OpenDB found
// there. On failure nothing made stays, App.db is null and the user is told why. False when another start
// took the name first: nothing made stays, App.db is null, and the caller opens the file that is there.
bool App::CreateDatabase() {
    const QByteArray path = Code::fGlobalDB->NativePath();
    const QByteArray building = path + ".new-";
    const QByteArray making = building + QByteArray::number(::getpid());
    const bool replacing = Code::fGlobalDB->Exists();
    const auto discard = [&making] {
        ::unlink(making.constData());
        RemoveLogs(making);
    };
    discard();  // what an interrupted creation of an earlier process with this number left
    RemoveLeftovers(building);
    db = std::make_unique<platform::SQLiteDatabase>();
    db->SetDatabaseFile(std::make_shared<platform::FolderItem>(making));
    const std::function<void()> steps[] = {
        [this] { db->CreateDatabaseFile(); },
        [this] { db->SQLExecute("BEGIN"); },
        [this] { db->SQLExecute("CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))"); },
        [this] { db->SQLExecute(kCreateSettings); },
        [this] { db->InsertRecord("Settings", SettingsAtCreation()); },
        [this] { db->Commit(); },
        // Every committed page into the file itself, which is renamed without its log.
        [this] { db->Checkpoint(platform::SQLiteDatabase::CheckpointMode::Truncate); },
    };
    QString cause;
    for (const std::function<void()>& step : steps) {
        step();
        if (db->Error()) {
            cause = platform::DatabaseCause(db->ErrorCode());
            break;
        }
    }
    db->Close();
    bool taken = false;
    if (cause.isEmpty()) {
        RemoveLogs(path);
        const unsigned flags = replacing ? 0 : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, making.constData(), AT_FDCWD, path.constData(), flags) != 0) {
            taken = errno == EEXIST;
            if (!taken) cause = platform::SystemCause(errno);
        }
    }
    if (cause.isEmpty() && !taken) {
        db->SetDatabaseFile(Code::fGlobalDB);
        if (db->Connect()) return true;
        cause = platform::DatabaseCause(db->ErrorCode());
    }
    discard();
    db.reset();
    if (taken) return false;
    ShowFailure(QStringLiteral("Can't create Corvanite.sdb database file."), cause);
    return true;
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
    if (!db) return;  // OpenDB has said why there is no connection
    platform::RecordSetPtr rs = db->SQLSelect("Select * from Settings");
    if (!rs) {
        ShowFailure(QStringLiteral("Can't read the settings from Corvanite.sdb database file."),
                    platform::DatabaseCause(db->ErrorCode()));
        return;
    }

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
