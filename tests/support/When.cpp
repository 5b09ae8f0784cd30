/*
 * Runs a watcher thread that sleeps until the condition holds, acts once and ends; Wait watches
 * for that end.
 */
#include "When.h"

#include "TestEnv.h"
#include "Thread.h"

When::When(std::function<bool()> reached, std::function<void()> act)
    : thread_(std::make_shared<platform::FunctionThread>([this, reached = std::move(reached), act = std::move(act)] {
          platform::Thread::Current()->SleepUntil(30000, reached);
          // The sleep also ends at its time limit.
          if (!reached()) return;
          act();
          acted_ = true;
      })) {
    thread_->Run();
}

When::~When() { thread_->Kill(); }

bool When::Wait() {
    return WaitUntil([this] { return thread_->State() == platform::Thread::NotRunning; }) && acted_;
}
