// The batch list: rows and hidden cells, sorting, selection, removal and colours, through the window.
#include "BatchFixture.h"

#include "When.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using BatchListTest = BatchFixture;

// Adds rows with the given names; each row's size and RowID are its position in the list of names.
void AddRows(const QStringList& names, const QStringList& sizes = {}) {
    BatchList* list = BatchFixture::Window()->List;
    for (int i = 0; i < names.size(); ++i) {
        list->AddRow(names[i]);
        list->SetCell(i, 1, i < sizes.size() ? sizes[i] : QString());
        list->SetCell(i, 97, "m" + QString::number(i));
        list->SetCell(i, 98, "s" + QString::number(i));
        list->SetCell(i, 99, QString::number(i));
    }
}

QStringList Column(int column) {
    BatchList* list = BatchFixture::Window()->List;
    QStringList cells;
    for (int i = 0; i < list->ListCount(); ++i) cells << list->Cell(i, column);
    return cells;
}

// Sorts the list on its own thread, as a worker's closing sort does, giving way while it compares.
struct SortingThread : platform::Thread {
    bool started = false;
    void Event_Run() override {
        started = true;
        BatchFixture::Window()->List->Sort();
    }
};

}  // namespace

TEST_F(BatchListTest, HiddenCellsTravelWithTheirRowThroughSortsAndRemovals) {
    AddRows({"c", "A", "b", "d"});
    BatchList* list = Window()->List;
    list->SetSortedColumn(0);
    list->Sort();
    EXPECT_EQ(Column(0), QStringList({"A", "b", "c", "d"}));
    EXPECT_EQ(Column(97), QStringList({"m1", "m2", "m0", "m3"}));
    EXPECT_EQ(Column(98), QStringList({"s1", "s2", "s0", "s3"}));
    EXPECT_EQ(Column(99), QStringList({"1", "2", "0", "3"}));
    list->RemoveRow(1);
    EXPECT_EQ(Column(99), QStringList({"1", "0", "3"}));
    EXPECT_EQ(list->Cell(1, 0), "c");
    EXPECT_EQ(list->Cell(7, 0), "");
    EXPECT_EQ(list->Cell(0, 96), "");
}

TEST_F(BatchListTest, TextColumnsSortIgnoringCaseAndKeepEqualTextsInTheirOrder) {
    // Texts that agree in their first eight letters, differ only in case, are prefixes of one another,
    // are empty, or hold letters beyond the basic plane; shared (pooled) texts as well as private ones.
    const QStringList names = {"photo_2006_b", "PHOTO_2006_a", "photo_2006", "", "photo_2006_A", "b", "B",
                               u"a\U0001F600x"_qs, u"a\U0001F600"_qs, u"a\uFFFDz"_qs, u"\u00E9clair"_qs,
                               u"\u00C9clair"_qs, "photo_2006_", "Photo_2006_a", "", "zz", "photo_2006_b"};
    const QStringList marks = {"True", "False", "", "True", "true", "False", "True", "", "False", "True",
                               "", "True", "False", "True", "", "False", "True"};
    BatchList* list = Window()->List;
    for (int i = 0; i < names.size(); ++i) {
        list->AddRow(names[i]);
        list->SetCell(i, 4, marks[i]);
        list->SetCell(i, 99, QString("%1").arg(i, 2, 10, QChar('0')));  // text order is load order
    }
    for (int column : {0, 4}) {
        const QStringList texts = column == 0 ? names : marks;
        for (int direction : {1, -1}) {
            SCOPED_TRACE(QString("column %1 direction %2").arg(column).arg(direction).toStdString());
            // What the order means: case-folded texts, equal ones by load order.
            std::vector<int> rows(texts.size());
            std::iota(rows.begin(), rows.end(), 0);
            std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
                const QString x = texts[a].toCaseFolded(), y = texts[b].toCaseFolded();
                return direction > 0 ? x < y : y < x;
            });
            QStringList expected;
            for (int row : rows) expected << QString("%1").arg(row, 2, 10, QChar('0'));
            // From the load order each time, so that equal texts start in load order.
            list->SetSortedColumn(99);
            list->SetColumnSortDirection(99, 1);
            list->Sort();
            list->SetSortedColumn(column);
            list->SetColumnSortDirection(column, direction);
            list->Sort();
            EXPECT_EQ(Column(99), expected);
        }
    }
}

TEST_F(BatchListTest, SizeSortsAsNumbersAndNeverComparesEqual) {
    AddRows({"a", "b", "c", "d", "e"}, {"10", "9", "100", "9", "0"});
    Batch* w = Window();
    int result = 0;
    EXPECT_TRUE(w->List_CompareRows(1, 3, 1, result));  // equal sizes
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(w->List_CompareRows(0, 1, 1, result));
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(w->List_CompareRows(0, 1, 0, result));

    // A click on a heading sorts on it; a second click reverses the order.
    w->List->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(Column(1), QStringList({"0", "9", "9", "10", "100"}));
    EXPECT_EQ(w->List->SortedColumn(), 1);
    w->List->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(Column(1), QStringList({"100", "10", "9", "9", "0"}));
    EXPECT_EQ(w->List->ColumnSortDirection(1), -1);
}

TEST_F(BatchListTest, ClearSelectedRemovesEverySelectedRowByButtonAndByKey127) {
    Batch* w = Window();
    AddRows({"r0", "r1", "r2", "r3", "r4", "r5", "r6"});
    w->stCount->setText("7");
    w->pbClearSelected->click();
    EXPECT_EQ(w->List->ListCount(), 7);  // nothing selected, nothing removed

    for (int row : {1, 2, 5}) w->List->SetSelected(row, true);
    EXPECT_EQ(w->List->SelCount(), 3);
    w->pbClearSelected->click();
    EXPECT_EQ(Column(0), QStringList({"r0", "r3", "r4", "r6"}));
    EXPECT_EQ(w->List->SelCount(), 0);
    EXPECT_EQ(w->stCount->text(), "7");

    w->List->SetSelected(0, true);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(w->List, &other);
    EXPECT_EQ(w->List->ListCount(), 4);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(127)));
    QCoreApplication::sendEvent(w->List, &del);
    EXPECT_EQ(Column(0), QStringList({"r3", "r4", "r6"}));

    w->pbClear->click();
    EXPECT_EQ(w->List->ListCount(), 0);
    EXPECT_EQ(w->stCount->text(), "0");
}

TEST_F(BatchListTest, RowsWhoseDupeCellIsTrueAreBlueInEveryColumn) {
    AddRows({"a", "b", "c", "d"});
    BatchList* list = Window()->List;
    list->SetCell(0, 4, "True");
    list->SetCell(1, 4, "true");
    list->SetCell(2, 4, "False");
    ASSERT_TRUE(WaitUntil([&] { return list->model()->rowCount() == 4; }));
    for (int column = 0; column < 8; ++column) {
        auto color = [&](int row) { return list->model()->index(row, column).data(Qt::ForegroundRole); };
        EXPECT_EQ(color(0).value<QColor>(), QColor(0, 0, 255));
        EXPECT_EQ(color(1).value<QColor>(), QColor(0, 0, 255));
        EXPECT_FALSE(color(2).isValid());
        EXPECT_FALSE(color(3).isValid());
    }
}

// The view learns of new rows and of the selection from a timer; the user's selection reaches the list
// at once.
TEST_F(BatchListTest, ViewFollowsTheListAndTheListFollowsTheUser) {
    BatchList* list = Window()->List;
    for (int i = 0; i < 5000; ++i) list->AddRow("row " + QString::number(i));
    list->SetListIndex(4999);
    EXPECT_EQ(list->ListIndex(), 4999);
    EXPECT_EQ(list->SelCount(), 1);
    ASSERT_TRUE(WaitUntil([&] { return list->selectionModel()->isRowSelected(4999, QModelIndex()); }));
    EXPECT_EQ(list->model()->rowCount(), 5000);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_GT(list->verticalScrollBar()->value(), 4900);  // scrolled to the selected row

    list->selectionModel()->select(list->model()->index(10, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(list->ListIndex(), 10);
    EXPECT_EQ(list->SelCount(), 1);
    EXPECT_FALSE(list->Selected(4999));

    list->SetScrollPosition(200);
    EXPECT_EQ(list->ScrollPosition(), 200);
    ASSERT_TRUE(WaitUntil([&] { return list->verticalScrollBar()->value() == 200; }));
}

TEST_F(BatchListTest, ColumnWidthsRoundTripAsCommaText) {
    BatchList* list = Window()->List;
    list->SetColumnWidths("110,60,40,120,55,70,60,200");
    EXPECT_EQ(list->ColumnWidths(), "110,60,40,120,55,70,60,200");
    list->SetColumnWidths("90,x");
    EXPECT_EQ(list->ColumnWidths(), "90,60,40,120,55,70,60,200");
    EXPECT_EQ(list->Heading(0), "Name");
    EXPECT_EQ(list->Heading(7), "Path");
}

// Whatever changes the rows while a sort gives way (a removal, a new row, a cell, another sort) stops the
// sort, which leaves the rows as that change made them.
TEST_F(BatchListTest, ASortThatGivesWayStopsWhenTheRowsChangeMeanwhile) {
    constexpr int kRows = 100000;
    BatchList* list = Window()->List;
    QStringList loadOrder;
    for (int i = 0; i < kRows; ++i) loadOrder << QString::number(i);
    const struct {
        const char* change;
        std::function<void()> make;
        QStringList rowIDs;  // after the change
    } cases[] = {
        {"all rows cleared", [list] { list->DeleteAllRows(); }, {}},
        {"a row removed", [list] { list->RemoveRow(0); }, loadOrder.mid(1)},
        {"a row added", [list] { list->AddRow("new"); }, loadOrder + QStringList{""}},
        {"a cell written", [list] { list->SetCell(5, 0, "changed"); }, loadOrder},
        {"another sort", [list] { list->horizontalHeader()->sectionClicked(1); }, loadOrder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        list->DeleteAllRows();
        for (int i = 0; i < kRows; ++i) {
            list->AddRow(QString::number((i * 7919) % kRows));  // names in no particular order
            list->SetCell(i, 1, "1");
            list->SetCell(i, 99, loadOrder[i]);
        }
        list->SetSortedColumn(0);
        list->SetColumnSortDirection(0, 1);
        auto sorting = std::make_shared<SortingThread>();
        // The sort is held once it has begun and given way, before its end.
        When held([&] { return sorting->started; }, [&] { sorting->Suspend(); });
        sorting->Run();
        ASSERT_TRUE(held.Wait());
        ASSERT_NE(sorting->State(), platform::Thread::NotRunning);
        c.make();
        sorting->Resume();
        ASSERT_TRUE(WaitUntil([&] { return sorting->State() == platform::Thread::NotRunning; }));
        EXPECT_EQ(Column(99), c.rowIDs);
    }
}

// The user's clicks and keys act on the whole list, however many runs of rows are selected, while the
// view's selection model holds a copy for the rows around the visible ones only (it answers the view's
// questions in steps of its runs). Each step starts from the one before.
TEST_F(BatchListTest, ClicksAndKeysSelectAsTheViewMeansThemOverTheWholeList) {
    constexpr int kRows = 3000;
    BatchList* list = Window()->List;
    for (int i = 0; i < kRows; ++i) {
        list->AddRow("row " + QString::number(i));
        list->SetSelected(i, i % 2 == 0);
    }
    auto click = [list](int row, Qt::KeyboardModifiers modifiers = {}) {
        const QModelIndex index = list->model()->index(row, 1);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
    };
    auto key = [list](Qt::Key k, Qt::KeyboardModifiers modifiers) { QTest::keyClick(list, k, modifiers); };
    auto between = [](int first, int last) { return [=](int row) { return row >= first && row <= last; }; };
    const struct {
        const char* step;
        std::function<void()> act;
        std::function<bool(int row)> selected;
        int rows;
    } steps[] = {
        {"selected by code", [list] { ASSERT_TRUE(WaitUntil([&] { return list->model()->rowCount() == kRows; })); },
         [](int row) { return row % 2 == 0; }, kRows},
        {"ctrl-click on a selected row", [&] { click(2000, Qt::ControlModifier); },
         [](int row) { return row % 2 == 0 && row != 2000; }, kRows},
        {"ctrl-click on another", [&] { click(2001, Qt::ControlModifier); },
         [](int row) { return (row % 2 == 0 && row != 2000) || row == 2001; }, kRows},
        {"shift-click from there", [&] { click(2005, Qt::ShiftModifier); },
         [](int row) { return (row % 2 == 0 && row != 2000) || (row >= 2001 && row <= 2005); }, kRows},
        {"shift+up", [&] { key(Qt::Key_Up, Qt::ShiftModifier); },
         [](int row) { return (row % 2 == 0 && row != 2000) || (row >= 2001 && row <= 2004); }, kRows},
        {"ctrl+space", [&] { key(Qt::Key_Space, Qt::ControlModifier); },
         [](int row) { return (row % 2 == 0 && row != 2000 && row != 2004) || row == 2001 || row == 2003; }, kRows},
        {"select all", [&] { key(Qt::Key_A, Qt::ControlModifier); }, [](int) { return true; }, kRows},
        {"a click", [&] { click(10); }, between(10, 10), kRows},
        {"shift-click far down", [&] { click(2990, Qt::ShiftModifier); }, between(10, 2990), kRows},
        {"a row removed by code",
         [list] {
             list->RemoveRow(0);
             ASSERT_TRUE(WaitUntil([&] { return list->model()->rowCount() == kRows - 1; }));
         },
         between(9, 2989), kRows - 1},
        {"shift-click after rows selected by code",
         [&] {
             list->SetListIndex(100);
             list->SetSelected(1500, true);
             ASSERT_TRUE(WaitUntil([&] { return list->currentIndex().row() == 100; }));
             click(105, Qt::ShiftModifier);
         },
         between(100, 105), kRows - 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        ASSERT_EQ(list->ListCount(), s.rows);
        int wrong = -1;
        for (int row = 0; row < s.rows && wrong < 0; ++row)
            if (list->Selected(row) != s.selected(row)) wrong = row;
        EXPECT_EQ(wrong, -1);
        EXPECT_LT(list->selectionModel()->selection().size(), 40);
        const int last = list->rowAt(list->viewport()->height() - 1);
        for (int row = list->rowAt(0); row <= last; ++row)
            EXPECT_EQ(list->selectionModel()->isRowSelected(row, QModelIndex()), s.selected(row)) << row;
    }
}
