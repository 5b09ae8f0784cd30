// The "Batch Processing" window: its settings, layout, locking and its own commands.
#include "BatchFixture.h"
#include "StoredGeometry.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {

using BatchWindowTest = BatchFixture;

// Runs through its own connection and commits, so it has to be called before Window() for the
// window to find the values. The text goes into the SQL as it stands and without a Where clause: a
// string value must bring its own quotes, as BatchColumns does.
void SetSettings(const QString& assignments) {
    platform::SQLiteDatabase db;
    db.SetDatabaseFile(Code::fGlobalDB);
    ASSERT_TRUE(db.Connect());
    db.SQLExecute("Update Settings Set " + assignments);
    db.Commit();
}

// Notes whether the Batch window was on screen when each message box was asked for.
struct VisibilityUi : ScriptedUi {
    QList<bool> windowVisible;
    void MsgBox(const QString& text) override {
        // Existing() only looks the window up, where Get() would create one and so falsify what is
        // being noted.
        const Batch* w = platform::Implicit<Batch>::Existing();
        windowVisible << (w && w->isVisible());
        ScriptedUi::MsgBox(text);
    }
};

}  // namespace

TEST_F(BatchWindowTest, RestoresGeometryAndWidthsOnOpenAndSavesThemOnClose) {
    SetSettings("BatchTop=120, BatchLeft=90, BatchHeight=400, BatchWidth=700, "
                "BatchColumns='110,60,40,120,55,70,60,200'");
    // A QPointer turns null once the window is deleted, which the wait after close() relies on.
    QPointer<Batch> w = Window();
    EXPECT_EQ(w->windowTitle(), "Batch Processing");
    EXPECT_TRUE(w->isVisible());
    // QRect takes x, y, width, height, so the stored Left comes before Top here: 90, 120, 700,
    // 400.
    EXPECT_EQ(w->geometry(), QRect(90, 120, 700, 400));
    EXPECT_EQ(w->List->ColumnWidths(), "110,60,40,120,55,70,60,200");
    EXPECT_EQ(w->List->ColumnSortDirection(4), -1);
    // The role also carries vertical alignment bits; the mask leaves just the horizontal ones to
    // compare.
    EXPECT_EQ(w->List->Model().headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(w->Buttons->x(), 36);                  // (700 - 628) / 2
    EXPECT_EQ(w->List->geometry(), QRect(5, 5, 688, 244));  // grown with the window
    EXPECT_EQ(w->stStatus->text(), "Ready.");
    EXPECT_EQ(w->stCount->text(), "0");
    EXPECT_FALSE(w->pbStop->isEnabled());

    // (641 - 628) / 2 is 6.5 and loses its half, giving 6. The height of 300 is 32 less than the
    // laid-out 332, so whatever hangs on the bottom edge moves up by 32.
    w->resize(641, 300);
    EXPECT_EQ(w->Buttons->x(), 6);
    EXPECT_EQ(w->Buttons->y(), 185 - 32);
    EXPECT_EQ(w->stCount->geometry(), QRect(565, 298 - 32, 70, 14));
    w->resize(100, 100);
    EXPECT_EQ(w->size(), QSize(640, 207));

    w->setGeometry(50, 60, 800, 500);
    w->List->SetColumnWidths("101,51,38,101,51,61,51,161");
    w->close();
    // The settings write can outlast close(), so the stored values are read only after the window
    // is gone and no thread is left.
    ASSERT_TRUE(WaitUntil([&] { return !w && platform::LiveThreadCount() == 0; }));
    EXPECT_EQ(Setting("BatchTop"), "60");
    EXPECT_EQ(Setting("BatchLeft"), "50");
    EXPECT_EQ(Setting("BatchWidth"), "800");
    EXPECT_EQ(Setting("BatchHeight"), "500");
    EXPECT_EQ(Setting("BatchColumns"), "101,51,38,101,51,61,51,161");
}

TEST_F(BatchWindowTest, AStoredGeometryIsFittedToTheScreenAndThePlaceTakenIsSaved) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The cases reach 20 + 660 across and 30 + 300 down, so on a smaller screen even the "fits"
    // case would be moved.
    ASSERT_TRUE(area.width() >= 700 && area.height() >= 400) << testing::PrintToString(area);
    const int l = area.left(), t = area.top(), r = area.right(), b = area.bottom();
    // Each case gives left, top, width and height as stored, then the rectangle expected. QRect's
    // right() is left + width - 1, so a window 660 wide that ends at r starts at r - 659; likewise
    // b - 299 for a height of 300.
    ExpectStoredGeometriesFitted(
        "Batch",
        {
            {"fits", l + 20, t + 30, 660, 300, {l + 20, t + 30, 660, 300}},
            {"fills the area", l, t, area.width(), area.height(), area},
            {"gigantic, far up and left", -kFar, -kFar, kFar, kFar, area},
            {"far left", -kFar, t + 30, 660, 300, {l, t + 30, 660, 300}},
            {"far right", kFar, t + 30, 660, 300, {r - 659, t + 30, 660, 300}},
            {"far above", l + 20, -kFar, 660, 300, {l + 20, t, 660, 300}},
            {"far below", l + 20, kFar, 660, 300, {l + 20, b - 299, 660, 300}},
            {"partly off the right edge", r - 100, t + 30, 660, 300, {r - 659, t + 30, 660, 300}},
            {"too wide", l + 20, t + 30, kFar, 300, {l, t + 30, area.width(), 300}},
            {"too high", l + 20, t + 30, 660, kFar, {l + 20, t, 660, area.height()}},
            {"beyond 32 bits", 1000 * kFar, 5 * kFar, 660, 300, {r - 659, b - 299, 660, 300}},
        },
        area, [] { return Window(); });
}

TEST_F(BatchWindowTest, ClosingAtTopZeroSavesNothing) {
    Batch* w = Window();
    // The width differs from the stored 640 as well, so the checks show that the whole geometry is
    // left alone, not just the top.
    w->setGeometry(10, 0, 700, 400);
    w->close();
    ASSERT_TRUE(WaitUntil([] { return platform::LiveThreadCount() == 0; }));
    EXPECT_EQ(Setting("BatchTop"), "80");
    EXPECT_EQ(Setting("BatchWidth"), "640");
}

TEST_F(BatchWindowTest, WithoutAConnectionTheWindowTellsAndStaysOpenAndLoadDoesNothing) {
    auto watching = std::make_unique<VisibilityUi>();
    // Taken before the move, which leaves the unique_ptr empty; the fixture's ui must then follow
    // to the new object, as it still points to the one being replaced.
    VisibilityUi& seen = *watching;
    platform::SetUi(std::move(watching));
    ui = &seen;
    Code::fGlobalDB = platform::GetFolderItem(app.Path() + "/missing/Corvanite.sdb");
    Batch* w = Window();
    EXPECT_EQ(ui->messages, QStringList({"Can't connect to Corvanite.sdb database file."}));
    EXPECT_EQ(seen.windowVisible, QList<bool>({true}));  // the message comes over the window it speaks of
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->List->Heading(3), "Modified");
    EXPECT_EQ(w->size(), QSize(640, 332));
    w->pbLoadBatch->click();
    EXPECT_TRUE(ui->calls.filter("SelectFolder").isEmpty());
    EXPECT_EQ(platform::LiveThreadCount(), 0);
    Code::fGlobalDB = platform::GetFolderItem(app.DbPath());  // lets the closing window's settings write end
}

TEST_F(BatchWindowTest, DisableScreenLeavesOnlyStopAndHelp) {
    Batch* w = Window();
    const QList<QPushButton*> jobButtons = w->Buttons->findChildren<QPushButton*>();
    // Fixes the number of buttons, so that the loops below can't pass by finding none.
    ASSERT_EQ(jobButtons.size(), 12);
    w->DisableScreen();
    for (QPushButton* b : jobButtons) {
        const bool usable = b == w->pbStop || b == w->pbHelp;
        EXPECT_EQ(b->isEnabled(), usable) << b->text().toStdString();
    }
    EXPECT_FALSE(w->List->isEnabled());
    // click() does nothing on a disabled button, so the flag also proves that Stop can really be
    // used on a locked screen.
    w->pbStop->click();
    EXPECT_TRUE(w->StopFlag);
    w->pbHelp->click();
    EXPECT_EQ(ui->calls.last(), "ShowURL: " + Code::WebSite() + "/corvanite/help_batch.html?source=" + Code::AppName);
    w->EnableScreen();
    // Stop is the one button whose state is reversed: it is usable only while the screen is
    // locked, whereas Help is usable in both states.
    for (QPushButton* b : jobButtons) EXPECT_EQ(b->isEnabled(), b != w->pbStop) << b->text().toStdString();
    EXPECT_TRUE(w->List->isEnabled());
}
