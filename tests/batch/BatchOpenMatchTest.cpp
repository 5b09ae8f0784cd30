// "Open File" (and the double click), "Open Match" and "Scroll to Match": which files open in a viewer,
// the refusals, and the match found by its RowID whatever the order of the list.
#include "BatchFixture.h"

#include "NativePath.h"
#include "Viewer.h"

#include <QApplication>
#include <QHeaderView>
#include <QTimer>

#include <functional>

namespace {

struct BatchOpenMatchTest : BatchFixture {
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Viewer*>(w)) w->close();
        BatchFixture::TearDown();
    }

    // A row for `name` in the fixture folder with the Type cell `type`.
    int Row(const QByteArray& name, const QString& type, const QString& rowID = "0") {
        const int row = AddRow(platform::FromNative(Root()), platform::FromNative(name), rowID);
        Window()->List->SetCell(row, 2, type);
        return row;
    }
    static std::vector<Viewer*> Viewers() {
        std::vector<Viewer*> viewers;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<Viewer*>(w); v && v->isVisible()) viewers.push_back(v);
        return viewers;
    }
    // Selects `row`, presses `button` and waits for the command's end (the match commands search on a
    // thread of their own).
    static void Press(QPushButton* button, int row) {
        Window()->List->SetListIndex(row);
        button->click();
        ASSERT_TRUE(WaitUntil(Idle));
    }
};

}  // namespace

TEST_F(BatchOpenMatchTest, OpenFileShowsJpegAndGifAndLaunchesTheRest) {
    const struct {
        QByteArray name;
        QString type;
        bool viewer;
    } cases[] = {
        {"a.JPG", "jpg", true},     {"b.gif", "gif", true},  {"c.jpe", "jpe", true},  {"d", "JPEG", true},
        {"e\xFE.jpeg", "jpeg", true}, {"f.png", "png", false}, {"g.txt", "txt", false}, {"h", "GIFf", false},
        {"i\xFF.png", "png", false},
    };
    for (const auto& c : cases) {
        Window()->List->DeleteAllRows();
        ui->calls.clear();
        WriteFile(Root() + c.name, "not a picture");
        const int row = Row(c.name, c.type);
        const QString path = platform::FromNative(Root() + c.name);
        Window()->List->SetListIndex(row);
        if (c.name == "a.JPG") Window()->List_DoubleClick();  // the double click does the same
        else Window()->pbShowFile->click();
        const std::vector<Viewer*> viewers = Viewers();
        if (c.viewer) {
            ASSERT_EQ(viewers.size(), 1u) << c.name.constData();
            EXPECT_EQ(viewers[0]->windowTitle(), path);
            EXPECT_EQ(platform::ToNative(viewers[0]->ThePath), Root() + c.name);
            EXPECT_EQ(viewers[0]->TheExt, c.type);
            EXPECT_EQ(viewers[0]->MatchMode, "Original");
            EXPECT_TRUE(ui->calls.isEmpty());
            viewers[0]->close();
        } else {
            EXPECT_TRUE(viewers.empty()) << c.name.constData();
            EXPECT_EQ(ui->calls, QStringList{"Launch: " + path});
        }
    }

    // A path that names no file item beeps; no selection does nothing.
    Window()->List->DeleteAllRows();
    ui->calls.clear();
    Window()->List->AddRow("relative.txt");
    Press(Window()->pbShowFile, 0);
    EXPECT_EQ(ui->calls, QStringList{"Beep"});
    Window()->List->SetListIndex(-1);
    for (QPushButton* b : {Window()->pbShowFile, Window()->pbShowMatch, Window()->pbScrollToMatch}) b->click();
    EXPECT_EQ(ui->calls, QStringList{"Beep"});
}

TEST_F(BatchOpenMatchTest, MatchCommandsRefuseRowsWithoutAMatchInTheBatch) {
    const QString notDupe = "This is not a dupe.", inDB = "This matched a file in the Fingerprints database.",
                  gone = "Can't find match. Maybe you removed it.";
    const struct {
        QString dupe, source, matchID;
        QString openMatch, scrollToMatch;
    } cases[] = {
        {"", "", "", notDupe, gone},              // no search yet
        {"False", "b", "", notDupe, notDupe},     // in-batch search, no match
        {"false", "", "", notDupe, notDupe},      // database search, not found
        {"True", "f", "", inDB, inDB},            // found in the database
        {"True", "b", "42", gone, gone},          // the match row was removed
    };
    Row("other", "", "42x");
    const int row = Row("this", "");
    for (const auto& c : cases) {
        ui->messages.clear();
        Window()->List->SetCell(row, 4, c.dupe);
        Window()->List->SetCell(row, 98, c.source);
        Window()->List->SetCell(row, 97, c.matchID);
        Press(Window()->pbShowMatch, row);
        Press(Window()->pbScrollToMatch, row);
        EXPECT_EQ(ui->messages, QStringList({c.openMatch, c.scrollToMatch})) << c.dupe.toStdString();
        EXPECT_EQ(Window()->List->ListIndex(), row);
        EXPECT_TRUE(Viewers().empty());
    }
}

TEST_F(BatchOpenMatchTest, TheMatchIsFoundByItsRowIDAfterASort) {
    // "z\xFE.gif" is not UTF-8; the duplicate "a.gif" matches it, and "z\xEF\xBF\xBD.gif" (the lossy
    // decoding of its name) is another file.
    WriteFile(Root() + "z\xFE.gif", "same");
    WriteFile(Root() + "z\xEF\xBF\xBD.gif", "other");
    WriteFile(Root() + "a.gif", "same");
    Row("z\xEF\xBF\xBD.gif", "gif", "0");
    Row("z\xFE.gif", "gif", "1");
    Row("a.gif", "gif", "2");
    FindDupes();
    BatchList* list = Window()->List;
    list->SetSortedColumn(0);
    list->SetColumnSortDirection(0, 1);
    list->Sort();
    ASSERT_EQ(list->List(0), "a.gif");
    ASSERT_EQ(list->Cell(0, 97), "1");

    Press(Window()->pbScrollToMatch, 0);
    const int m = list->ListIndex();
    EXPECT_EQ(list->SelCount(), 1);
    EXPECT_EQ(platform::ToNative(list->List(m)), QByteArray("z\xFE.gif"));

    Press(Window()->pbShowMatch, 0);
    const std::vector<Viewer*> viewers = Viewers();
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_EQ(platform::ToNative(viewers[0]->windowTitle()), Root() + "z\xFE.gif");
    EXPECT_EQ(viewers[0]->TheExt, "jpg");  // always the JPEG decoder
    EXPECT_EQ(viewers[0]->MatchMode, "Match");
    EXPECT_EQ(list->ListIndex(), 0);       // the selection stays
    EXPECT_TRUE(ui->messages.isEmpty());

    // Once the match row is cleared, both commands say so.
    list->SetListIndex(m);
    Window()->pbClearSelected->click();
    Press(Window()->pbShowMatch, 0);
    Press(Window()->pbScrollToMatch, 0);
    EXPECT_EQ(ui->messages, QStringList({"Can't find match. Maybe you removed it.",
                                         "Can't find match. Maybe you removed it."}));
}

// The search for a match gives way after each row: over a long list the event loop turns while it looks
// (a timer fires before the match has been found), and what the user does meanwhile does not change the
// rows under it.
TEST_F(BatchOpenMatchTest, TheMatchSearchLetsTheEventLoopTurnAndKeepsTheRowsAsTheyAre) {
    constexpr int kRows = 400000;
    // RowIDs that differ from the match's only at their end, so that the search takes many time slices
    // even on a fast processor.
    const QString common(64, 'x');
    const QString matchID = common + "match";
    WriteFile(Root() + "match.gif", "not a picture");
    BatchList* list = Window()->List;
    const QString folder = platform::FromNative(Root());
    const int dupe = AddRow(folder, "dupe.gif", "dupe");
    list->SetCell(dupe, 4, "True");
    list->SetCell(dupe, 98, "b");
    list->SetCell(dupe, 97, matchID);
    const QString other = common + "other";
    for (int i = 1; i < kRows - 1; ++i) AddRow(folder, "z", other);
    const int match = AddRow(folder, "match.gif", matchID);

    const struct {
        QPushButton* button;
        std::function<bool()> found;
    } cases[] = {
        {Window()->pbScrollToMatch, [&] { return list->ListIndex() == match; }},
        {Window()->pbShowMatch, [] { return !Viewers().empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        list->SetListIndex(dupe);
        bool turnedWhileSearching = false;
        const int64_t resumes = platform::ThreadResumeCount();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (platform::ThreadResumeCount() == resumes || c.found()) return;
            turnedWhileSearching = true;  // the search has begun, and has given way before the match
            Window()->pbClear->click();
            list->horizontalHeader()->sectionClicked(0);
        });
        timer.start(0);
        c.button->click();
        ASSERT_TRUE(WaitUntil([&] { return Idle() && c.found(); }));
        EXPECT_TRUE(turnedWhileSearching);
        EXPECT_EQ(list->ListCount(), kRows);
        EXPECT_EQ(list->Cell(0, 99), "dupe");
        EXPECT_EQ(list->Cell(kRows - 1, 99), matchID);
        EXPECT_TRUE(ui->messages.isEmpty());
    }
    EXPECT_EQ(platform::ToNative(Viewers().at(0)->ThePath), Root() + "match.gif");
}
