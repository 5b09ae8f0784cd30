/*
 * Checks when a platform::ProgressBar repaints and what it draws. One test counts the paint events
 * of a bar in a shown window through an event filter; the other compares images grabbed from two
 * bars of the same size, so no colour or pixel position is written into the test.
 */
#include "ProgressBar.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QWidget>

namespace {

// Counts the paint events of the object it watches.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False passes the event on to the bar, so watching does not suppress the painting.
        return false;
    }
};

}  // namespace

TEST(ProgressBar, PaintsAtTheNextTurnOfTheEventLoopNotOnTheSpot) {
    QWidget window;
    window.resize(300, 40);
    auto* bar = new platform::ProgressBar(&window);
    bar->setGeometry(10, 10, 280, 11);
    PaintCounter counter;
    bar->installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return counter.paints > 0; }));
    counter.paints = 0;

    // QProgressBar itself paints at once when the value reaches either end.
    bar->setMaximum(10);
    bar->setValue(10);
    bar->setValue(0);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(WaitUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 10);
}

TEST(ProgressBar, AValueAboveTheMaximumIsKeptAndDrawnFullAndNothingToCountDrawsEmpty) {
    platform::ProgressBar bar, full;
    bar.resize(200, 11);
    full.resize(200, 11);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    const QImage empty = bar.grab().toImage();

    bar.setValue(80);
    bar.setMaximum(50);  // a sub-folder's count, say, while the parent's position goes on
    EXPECT_EQ(bar.value(), 80);
    bar.setValue(90);
    EXPECT_EQ(bar.value(), 90);
    full.setValue(100);
    EXPECT_TRUE(bar.grab().toImage() == full.grab().toImage());

    // A range of 0 to 0 makes a plain QProgressBar a busy indicator; here it must match the image
    // grabbed at 0 of 100.
    bar.setValue(0);
    bar.setMaximum(0);
    EXPECT_TRUE(bar.grab().toImage() == empty) << "not a busy bar";
}
