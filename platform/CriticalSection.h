#pragma once
// A lock among the cooperative threads. Enter() waits while another context holds it, blocked until the
// section is free (not resumed meanwhile, so it uses no processor time); the holder may enter again (it
// counts). Never hold a std::mutex across a yield; hold this instead.
// The main context cannot wait: its Enter() throws std::logic_error while a thread holds the section
// (so does a thread inside a modal dialog of its own). Leave() by a context that does not hold it does
// nothing.
#include <memory>

namespace platform {

class Thread;

class CriticalSection {
public:
    void Enter();
    void Leave();
    bool TryEnter();

private:
    const void* owner_ = nullptr;  // the owning Thread*, or the address of the main context marker
    int count_ = 0;
};

}  // namespace platform
