// Start-up: creating, migrating and opening the database file, and reading the settings row.
#include "App.h"
#include "Code.h"
#include "ConvertDB.h"
#include "Implicit.h"
#include "MenuBar1.h"
#include "ScriptedUi.h"
#include "Start.h"
#include "TestEnv.h"
#include "WriteToken.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

platform::RecordSetPtr Select(platform::SQLiteDatabase& db, const char* sql) { return db.SQLSelect(sql); }

struct Started {
    TestAppFolder folder;
    ScriptedUi& ui = ScriptedUi::Install();
    void Start() {
        Code::ResetForTesting();
        App::ResetForTesting();
        App::Get().Event_Open();
    }
    std::unique_ptr<platform::SQLiteDatabase> Open() {
        auto db = std::make_unique<platform::SQLiteDatabase>();
        db->SetDatabaseFile(platform::GetFolderItem(folder.DbPath()));
        EXPECT_TRUE(db->Connect());
        return db;
    }
};

}  // namespace

TEST(Startup, FirstStartCreatesTheFileWithItsCreationValues) {
    Started s;
    s.Start();
    EXPECT_TRUE(s.ui.messages.isEmpty());
    EXPECT_TRUE(Code::FirstRun);
    EXPECT_TRUE(Code::DBFree);
    EXPECT_TRUE(platform::Implicit<Start>::Existing());
    EXPECT_FALSE(platform::Implicit<ConvertDB>::Existing());
    EXPECT_EQ(MenuBar1::Get().mExit->text(), "Quit");
    EXPECT_EQ(Code::AppName, "Corvanite");
    EXPECT_EQ(Code::HelpPage, Code::WebSite() + "/corvanite/help.html?source=Corvanite");
    EXPECT_EQ(Code::HomePage, Code::WebSite() + "/corvanite/index.html");
    EXPECT_EQ(Code::MessageFileURL,
              Code::WebSite() + "/generic_message.txt?source=CorvaniteOSX-v" + platform::LongVersion());

    auto db = s.Open();
    auto tables = Select(*db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    QStringList names;
    for (; !tables->Eof(); tables->MoveNext()) names << tables->IdxField(1).StringValue();
    EXPECT_EQ(names, QStringList({"Fingerprint", "Settings"}));

    const std::tuple<const char*, const char*, const char*> columns[] = {
        {"ID", "integer", nullptr},
        {"LastFolder", "varchar", ""},
        {"BatchColumns", "varchar", "100,50,37,100,50,60,50,160"},
        {"BatchTop", "integer", "80"},          {"BatchLeft", "integer", "80"},
        {"BatchHeight", "integer", "322"},      {"BatchWidth", "integer", "640"},
        {"FingerPrintTop", "integer", nullptr}, {"FingerPrintLeft", "integer", nullptr},
        {"FingerPrintHeight", "integer", nullptr}, {"FingerPrintWidth", "integer", nullptr},
        {"FingerPrintColumns", "varchar", nullptr},
        {"MDITop", "integer", "80"},            {"MDILeft", "integer", "80"},
        {"MDIHeight", "integer", "480"},        {"MDIWidth", "integer", "640"},
        {"DebugOn", "boolean", nullptr},        {"FirstRun", "boolean", nullptr},
        {"LastMessageID", "integer", "0"},
        {"Future1", "varchar", nullptr},        {"Future2", "varchar", nullptr}, {"Future3", "varchar", nullptr},
        {"ViewerTop", "integer", "100"},        {"ViewerLeft", "integer", "100"},
        {"ViewerHeight", "integer", "300"},     {"ViewerWidth", "integer", "320"},
        {"ViewerMatchTop", "integer", "110"},   {"ViewerMatchLeft", "integer", "110"},
        {"ViewerMatchHeight", "integer", "300"}, {"ViewerMatchWidth", "integer", "320"},
        {"DBVersion", "varchar", "1.0.0"},
        {"LastUpdateMessageID", "integer", nullptr}};
    auto info = Select(*db, "PRAGMA table_info(Settings)");
    auto row = Select(*db, "SELECT * FROM Settings");
    ASSERT_TRUE(info && row && !row->Eof());
    int i = 0;
    for (; !info->Eof(); info->MoveNext(), ++i) {
        ASSERT_LT(i, static_cast<int>(std::size(columns)));
        const auto& [name, type, value] = columns[i];
        EXPECT_EQ(info->Field("name").StringValue().toStdString(), name);
        EXPECT_EQ(info->Field("type").StringValue().toLower().toStdString(), type);
        if (QByteArray(name) == "ID" || QByteArray(name) == "FirstRun") continue;
        if (value) {
            EXPECT_EQ(row->Field(name).StringValue(), value) << name;
        } else {
            EXPECT_TRUE(row->Field(name).IsNull()) << name;
        }
    }
    EXPECT_EQ(i, static_cast<int>(std::size(columns)));
    EXPECT_FALSE(row->Field("FirstRun").BooleanValue());  // cleared in the first run itself
    row->MoveNext();
    EXPECT_TRUE(row->Eof());  // exactly one settings row
}

TEST(Startup, SecondStartIsNotTheFirstRun) {
    Started s;
    s.Start();
    s.Start();
    EXPECT_FALSE(Code::FirstRun);
    EXPECT_TRUE(s.ui.messages.isEmpty());
}

TEST(Startup, MigratesAFileWithoutTheMatchViewerColumns) {
    Started s;
    {
        platform::SQLiteDatabase old;
        old.SetDatabaseFile(platform::GetFolderItem(s.folder.DbPath()));
        ASSERT_TRUE(old.CreateDatabaseFile());
        old.SQLExecute("CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))");
        old.SQLExecute("CREATE TABLE Settings (ID integer, LastFolder varchar, FirstRun boolean, "
                       "LastMessageID integer, ViewerTop integer, ViewerLeft integer, ViewerHeight integer, "
                       "ViewerWidth integer, PRIMARY KEY(ID))");
        old.SQLExecute("INSERT INTO Settings (LastFolder, FirstRun, LastMessageID, ViewerTop, ViewerLeft, "
                       "ViewerHeight, ViewerWidth) VALUES ('/x', 'false', 7, 1, 2, 3, 4)");
        old.SQLExecute("INSERT INTO Fingerprint (CRC) VALUES ('0000ABCD')");
        old.Commit();
    }
    s.Start();
    EXPECT_EQ(Code::VantorelMessageID, 7);
    auto db = s.Open();
    auto row = Select(*db, "SELECT * FROM Settings");
    ASSERT_TRUE(row && !row->Eof());
    const std::pair<const char*, int> expected[] = {
        {"ViewerMatchTop", 110}, {"ViewerMatchLeft", 110}, {"ViewerMatchHeight", 300}, {"ViewerMatchWidth", 320},
        {"ViewerTop", 100},      {"ViewerLeft", 100},      {"ViewerHeight", 300},      {"ViewerWidth", 320}};
    for (const auto& [column, value] : expected) EXPECT_EQ(row->Field(column).IntegerValue(), value) << column;
    EXPECT_EQ(row->Field("LastFolder").StringValue(), "/x");
    auto prints = Select(*db, "SELECT count(*) FROM FingerPrint");
    EXPECT_EQ(prints->IdxField(1).IntegerValue(), 1);
}

TEST(Startup, CurrentFileIsOpenedUnchanged) {
    Started s;
    s.Start();
    {
        auto db = s.Open();
        db->SQLExecute("Update Settings Set ViewerTop=5");
        db->Commit();
    }
    s.Start();
    auto db = s.Open();
    EXPECT_EQ(Select(*db, "SELECT ViewerTop FROM Settings")->IdxField(1).IntegerValue(), 5);
}

TEST(Startup, FileThatIsNotADatabaseShowsOnlyTheNotice) {
    Started s;
    WriteFile(s.folder.DbPath(), QByteArray(4096, 'z'));
    s.Start();
    EXPECT_TRUE(s.ui.messages.isEmpty());  // in particular no "An error occurred in App.Open"
    EXPECT_TRUE(platform::Implicit<ConvertDB>::Existing());
    EXPECT_FALSE(platform::Implicit<Start>::Existing());
    EXPECT_FALSE(Code::DBLock);
    QFile file(s.folder.DbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'z'));  // never touched
}

TEST(Startup, FileWithoutSettingsTableStartsWithoutToken) {
    Started s;
    {
        platform::SQLiteDatabase other;
        other.SetDatabaseFile(platform::GetFolderItem(s.folder.DbPath()));
        ASSERT_TRUE(other.CreateDatabaseFile());
        other.SQLExecute("CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))");
        other.Commit();
    }
    s.Start();
    EXPECT_TRUE(s.ui.messages.isEmpty());
    EXPECT_TRUE(platform::Implicit<Start>::Existing());
    EXPECT_FALSE(Code::DBLock);
    EXPECT_NE(MenuBar1::Get().mExit->text(), "Quit");
    EXPECT_THROW(Code::LockDB(), Code::NoWriteToken);
}

TEST(Startup, UncreatableFileIsReported) {
    Started s;
    platform::SetAppFolder(s.folder.Path() + "/missing-folder");
    s.Start();
    ASSERT_FALSE(s.ui.messages.isEmpty());
    EXPECT_EQ(s.ui.messages.first(), "Can't create Corvanite.sdb database file.");
    EXPECT_TRUE(platform::Implicit<Start>::Existing());
}

TEST(HelpMenu, ItemsOpenTheirAddresses) {
    Started s;
    s.Start();
    App::Get().BindMenuHandlers();
    s.ui.calls.clear();
    MenuBar1& menu = MenuBar1::Get();
    menu.mHelpPage->trigger();
    menu.mFarrowick->trigger();
    menu.mProgramFolder->trigger();
    menu.mAppDataFolder->trigger();
    const QString folder = platform::AppFolder()->AbsolutePath();
    EXPECT_EQ(s.ui.calls, QStringList({"ShowURL: " + Code::WebSite() + "/corvanite/help.html?source=Corvanite",
                                       "ShowURL: " + Code::WebSite() + "/farrowick/index.html?source=Corvanite",
                                       "Launch: " + folder, "Launch: " + folder}));
}
