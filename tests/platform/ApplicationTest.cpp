// Quitting: every window closes, and the event loop ends once the threads still running have ended, or
// after a grace period when one of them never can.
#include "Application.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

class Waiter : public platform::Thread {
public:
    bool endless = false;
    bool ended = false;

protected:
    void Event_Run() override {
        for (int turns = 0; endless || turns < 20; ++turns) Sleep(10);
        ended = true;
    }
};

}  // namespace

TEST(Quit, ClosesTheWindowsAndWaitsForTheThreadsStillRunning) {
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QPointer<QWidget> watch(window);
    auto writer = std::make_shared<Waiter>();
    writer->Run();
    platform::Quit();
    QApplication::exec();
    EXPECT_TRUE(writer->ended);
    EXPECT_TRUE(!watch || !watch->isVisible());
}

TEST(Quit, DoesNotWaitForeverForAThreadThatCannotFinish) {
    auto stuck = std::make_shared<Waiter>();
    stuck->endless = true;
    stuck->Run();
    platform::Quit();
    QApplication::exec();  // returns after the grace period
    EXPECT_EQ(stuck->State(), platform::Thread::Sleeping);
}
