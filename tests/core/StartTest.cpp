// The main window: its layout, the fingerprint total, and the checks on another database file.
#include "Code.h"
#include "CodeFingerprint.h"
#include "Implicit.h"
#include "MenuBar1.h"
#include "ScriptedUi.h"
#include "Start.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

#include <sys/stat.h>

namespace {

// A fingerprint file as the program and its sister programs write it, with `rows` fingerprints.
void MakePrintsFile(const QString& path, int rows, const char* table = "Fingerprint") {
    // SQLite creates a missing file but not a missing folder, so the parent folder is made first.
    // The chosen-file test relies on this for its "other" folder.
    QDir().mkpath(QFileInfo(path).path());
    platform::SQLiteDatabase db;
    db.SetDatabaseFile(platform::GetFolderItem(path));
    ASSERT_TRUE(db.CreateDatabaseFile());
    // A table name cannot be a bound parameter, so it is pasted into the statement; the CRC values
    // below are bound.
    db.SQLExecute(QString("CREATE TABLE %1 (CRC varchar, PRIMARY KEY(CRC))").arg(table));
    // With `rows` 0 the table exists but is empty, which the window treats differently from a
    // missing table: it asks whether to continue with 0 fingerprints.
    for (int i = 0; i < rows; ++i)
        db.SQLExecute({QString("INSERT INTO %1 (CRC) VALUES (?)").arg(table), {Code::CrcText(i)}});
    db.Commit();
    // A fatal assertion returns from this helper only, so the calling test still runs on after a
    // failure here.
    ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
}

// A database file whose schema is the one statement `sql`.
void MakeSchemaFile(const QString& path, const QString& sql) {
    // Unlike MakePrintsFile this makes no folder, so the caller needs one that already exists.
    platform::SQLiteDatabase db;
    db.SetDatabaseFile(platform::GetFolderItem(path));
    ASSERT_TRUE(db.CreateDatabaseFile());
    db.SQLExecute(sql);
    db.Commit();
    ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
}

// Each test gets its own application folder and a scripted user interface, which records the
// window's calls and supplies the answers to its dialogs.
struct MainWindow : ::testing::Test {
    TestAppFolder folder;
    ScriptedUi& ui = ScriptedUi::Install();

    void SetUp() override {
        Code::ResetForTesting();
        // This only names the program's database. A test that wants the window to connect must
        // create the file before its first Get().
        Code::fGlobalDB = platform::GetFolderItem(folder.DbPath());
    }
    void TearDown() override {
        // Existing() gives null when no window is left, and deleting null does nothing, so this
        // also suits a test that closed its window.
        delete platform::Implicit<Start>::Existing();
        // The hooks are static and outlive the test, while the lambdas put in them capture its
        // local variables by reference. Left set, they would refer to variables that are gone.
        Start::ShowProcessFolder = nullptr;
        Start::ShowBatch = nullptr;
        Start::ShowCopyInFingerprints = nullptr;
    }
};

}  // namespace

TEST_F(MainWindow, HasItsMenuBarAboveAFixedAreaWithFourPages) {
    MakePrintsFile(folder.DbPath(), 0);
    Start* w = platform::Implicit<Start>::Get();
    w->show();
    // A child widget counts as visible only when its window is, so the page checks below depend on
    // this wait.
    ASSERT_TRUE(WaitUntil([&] { return w->isVisible(); }));
    EXPECT_TRUE(ui.calls.isEmpty());
    EXPECT_EQ(w->windowTitle(), "Corvanite");

    auto* bar = w->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    const MenuBar1& menus = MenuBar1::Get();
    ASSERT_EQ(bar->actions().size(), 3);
    EXPECT_EQ(bar->actions()[0], menus.FileMenu->menuAction());
    EXPECT_EQ(bar->actions()[1], menus.EditMenu->menuAction());
    EXPECT_EQ(bar->actions()[2], menus.mHelp->menuAction());

    // The controls' area is 517 x 266 below the bar, and the window cannot be resized.
    EXPECT_EQ(w->size(), QSize(517, 266 + bar->height()));
    // Equal minimum and maximum sizes are what fix a Qt window's size.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->TabControl->mapTo(w, QPoint(0, 0)), QPoint(20, 14 + bar->height()));

    QStringList tabs;
    for (int i = 0; i < w->TabControl->count(); ++i) tabs << w->TabControl->tabText(i);
    EXPECT_EQ(tabs, QStringList({"Total", "Import Only", "Copy Only", "Find Dupes"}));

    // Each page shows its own controls only.
    const std::vector<std::pair<int, std::vector<QWidget*>>> pages = {
        {0, {w->pbViewTotal}},
        {1, {w->StaticText1, w->pbSelectFolder}},
        {2, {w->StaticText3, w->StaticText4, w->pbSelectDB}},
        {3, {w->StaticText2, w->pbProcess}},
    };
    // The loop goes over every control, not just those expected on a page, so one showing on the
    // wrong page is caught too. On page 1, for example, two must be visible and the other six
    // hidden.
    const std::vector<QWidget*> all = {w->pbViewTotal, w->StaticText1, w->pbSelectFolder, w->StaticText3,
                                       w->StaticText4, w->pbSelectDB, w->StaticText2, w->pbProcess};
    for (const auto& [page, shown] : pages) {
        w->TabControl->setCurrentIndex(page);
        for (QWidget* control : all)
            EXPECT_EQ(control->isVisible(), std::find(shown.begin(), shown.end(), control) != shown.end())
                << "page " << page << ", " << control->metaObject()->className();
    }

    // Paragraphs are separated by an empty line; the Find Dupes text keeps its trailing blank and break.
    EXPECT_TRUE(w->StaticText1->text().contains("it will add it.\n\nThis feature is intended"));
    EXPECT_TRUE(w->StaticText2->text().endsWith("or in the Fingerprints database. \n"));
    EXPECT_TRUE(w->StaticText3->text().contains("databse. That way you will have all your fingerprints in one place.\n\nIf"));
    EXPECT_EQ(w->StaticText4->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST_F(MainWindow, ShowsTheTotalOfAnEmptyAndAFilledDatabase) {
    MakePrintsFile(folder.DbPath(), 0);
    Start* w = platform::Implicit<Start>::Get();
    w->pbViewTotal->click();

    // A second connection adds the rows while the window keeps its own open, so the second click
    // has to count again rather than repeat its earlier total of 0.
    platform::SQLiteDatabase writer;
    writer.SetDatabaseFile(Code::fGlobalDB);
    ASSERT_TRUE(writer.Connect());
    for (int i = 0; i < 1234; ++i) writer.SQLExecute({"INSERT INTO Fingerprint (CRC) VALUES (?)", {Code::CrcText(i)}});
    writer.Commit();
    w->pbViewTotal->click();

    EXPECT_EQ(ui.messages, QStringList({"There are 0 fingerprints in the database.",
                                        "There are 1,234 fingerprints in the database."}));
}

TEST_F(MainWindow, WithoutItsConnectionSaysSoAndStaysUsable) {
    // No database file: the window's own connection fails.
    QPointer<Start> w = platform::Implicit<Start>::Get();
    EXPECT_EQ(ui.messages, QStringList({"Can't connect to Corvanite.sdb database file."}));
    // The QPointer turns null if the window is destroyed, so this proves that it outlived the
    // failed connection.
    ASSERT_TRUE(w);
    // Clearing the log drops the connection message, leaving just what the click causes.
    ui.calls.clear();
    w->pbViewTotal->click();
    EXPECT_EQ(ui.calls, QStringList({"Beep"}));
}

TEST_F(MainWindow, ChecksTheChosenDatabaseFileInOrder) {
    MakePrintsFile(folder.DbPath(), 3);
    const QString other = folder.Path() + "/other";
    MakePrintsFile(other + "/prints.sdb", 1234);
    MakePrintsFile(other + "/empty.sdb", 0);
    // This name and corvanite.sdb below differ only in case, so the test needs a file system that
    // tells them apart. This file does hold fingerprints, so it passes the data test and shows
    // that the name test ignores case.
    MakePrintsFile(other + "/CORVANITE.SDB", 5);
    MakePrintsFile(other + "/settings.sdb", 1, "Settings");
    MakePrintsFile(other + "/corvanite.sdb", 1, "Settings");
    WriteFile(other + "/text.sdb", QByteArray("this is no database, just some text that fills a page\n").repeated(200));
    // Files that are no fingerprint files, though SQLite opens them or would wait for ever to open them.
    ASSERT_TRUE(QFile::link(other + "/prints.sdb", other + "/link.sdb"));
    // This links to the folder, not to a file; the last case reaches empty.sdb through it.
    ASSERT_TRUE(QFile::link(other, folder.Path() + "/linked"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(other + "/pipe.sdb").constData(), 0644), 0);
    // The recursion has no limit, so counting such a view would never end. It has to be refused
    // before its rows are counted.
    const QString endless = "AS WITH RECURSIVE n(CRC) AS (SELECT 1 UNION ALL SELECT CRC + 1 FROM n) SELECT CRC FROM n";
    MakeSchemaFile(other + "/view.sdb", "CREATE VIEW FingerPrint " + endless);
    MakeSchemaFile(other + "/lowerview.sdb", "CREATE VIEW fingerprint " + endless);
    // The table has the right name but no CRC column, so a check of the name alone would let it
    // through.
    MakeSchemaFile(other + "/shape.sdb", "CREATE TABLE FingerPrint (Hash varchar)");

    const QString cantOpen = "MsgBox: Can't open database file.";
    const QString notThatOne =
        "MsgBox: You cannot select Corvanite.sdb. That is the database that fingerprints will be copied INTO.";
    // Cases that hand nothing over can leave out the last field. Its default is -1 because 0 is a
    // real result: empty.sdb is handed over with a total of 0.
    struct Case {
        QString chosen;  // "" cancels the dialog
        std::vector<platform::Ui::Answer> answers;
        QStringList after;  // the calls after "GetOpenFile"
        int64_t handedTotal = -1;  // -1: nothing handed over
    };
    using A = platform::Ui::Answer;
    const Case cases[] = {
        {"", {}, {}},
        {other + "/missing.sdb", {}, {cantOpen}},
        {other + "/text.sdb", {}, {cantOpen}},
        {other + "/pipe.sdb", {}, {cantOpen}},
        {other + "/link.sdb", {}, {cantOpen}},
        {other + "/view.sdb", {}, {cantOpen}},
        {other + "/lowerview.sdb", {}, {cantOpen}},
        {other + "/shape.sdb", {}, {cantOpen}},
        {other + "/settings.sdb", {}, {"MsgBox: settings.sdb does not have any Fingerprint data."}},
        // The data test comes before the name test.
        {other + "/corvanite.sdb", {}, {"MsgBox: corvanite.sdb does not have any Fingerprint data."}},
        {other + "/CORVANITE.SDB", {}, {notThatOne}},
        {folder.DbPath(), {}, {notThatOne}},
        {other + "/prints.sdb", {A::Cancel}, {"OkCancel: Corvanite: There are 1,234 fingerprints in prints.sdb. Continue?"}},
        {other + "/prints.sdb", {A::Ok}, {"OkCancel: Corvanite: There are 1,234 fingerprints in prints.sdb. Continue?"}, 1234},
        {other + "/empty.sdb", {A::Ok}, {"OkCancel: Corvanite: There are 0 fingerprints in empty.sdb. Continue?"}, 0},
        // A link on the way to the file is no link at its end.
        {folder.Path() + "/linked/empty.sdb", {A::Ok}, {"OkCancel: Corvanite: There are 0 fingerprints in empty.sdb. Continue?"}, 0},
    };

    int64_t handedTotal = -1;
    QString handedPath;
    std::shared_ptr<platform::SQLiteDatabase> handedDB;
    // The hook stands in for the copy window. Moving the shared pointer out keeps the connection
    // alive after the hook returns, so it can be queried below.
    Start::ShowCopyInFingerprints = [&](int64_t total, const QString& path, std::shared_ptr<platform::SQLiteDatabase> db) {
        handedTotal = total;
        handedPath = path;
        handedDB = std::move(db);
    };
    Start* w = platform::Implicit<Start>::Get();
    // One window serves all the cases in turn, so each also shows that the refusals before it left
    // the window usable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        ui.calls.clear();
        ui.fileAnswers = {c.chosen};
        ui.okCancelAnswers.assign(c.answers.begin(), c.answers.end());
        // Without these resets, a case that hands nothing over would still see the total and
        // connection of the case before.
        handedTotal = -1;
        handedDB.reset();
        w->pbSelectDB->click();
        // The chosen file is checked on a thread, so results can be read only once it has ended.
        // The null test covers a click that started no thread.
        ASSERT_TRUE(WaitUntil([w] { return !w->tSelectDB || w->tSelectDB->State() == platform::Thread::NotRunning; }));
        EXPECT_EQ(ui.calls, QStringList({"GetOpenFile"}) + c.after);
        EXPECT_EQ(handedTotal, c.handedTotal);
        if (c.handedTotal < 0) continue;
        // The connection arrives open, on the chosen file, with no statement left running.
        EXPECT_EQ(handedPath, c.chosen);
        ASSERT_TRUE(handedDB && handedDB->IsConnected());
        // SQLite ignores case in table names, so this finds the table created as Fingerprint.
        auto rs = handedDB->SQLSelect("Select count(*) from FingerPrint");
        ASSERT_TRUE(rs);
        EXPECT_EQ(rs->IdxField(1).IntegerValue(), c.handedTotal);
    }
}

TEST_F(MainWindow, PageButtonsShowTheirWindowsThroughTheHooks) {
    MakePrintsFile(folder.DbPath(), 0);
    QStringList shown;
    Start::ShowProcessFolder = [&] { shown << "ProcessFolder"; };
    Start::ShowBatch = [&] { shown << "Batch"; };
    Start* w = platform::Implicit<Start>::Get();
    // The two clicks go in a fixed order, so the recorded names also show which button called
    // which hook.
    w->pbSelectFolder->click();
    w->pbProcess->click();
    EXPECT_EQ(shown, QStringList({"ProcessFolder", "Batch"}));
}

TEST_F(MainWindow, IsOneInstanceUntilClosed) {
    MakePrintsFile(folder.DbPath(), 0);
    QPointer<Start> first = platform::Implicit<Start>::Get();
    EXPECT_EQ(platform::Implicit<Start>::Get(), first);
    first->show();
    first->close();
    // The window is deleted on closing, possibly only when events are next processed, hence the
    // wait for the pointer to turn null.
    ASSERT_TRUE(WaitUntil([&] { return first.isNull(); }));
    // Existing() must be asked before Get(), which creates a new window when there is none.
    // TearDown deletes that second one.
    EXPECT_EQ(platform::Implicit<Start>::Existing(), nullptr);
    EXPECT_NE(platform::Implicit<Start>::Get(), nullptr);
    EXPECT_TRUE(ui.calls.isEmpty());
}
