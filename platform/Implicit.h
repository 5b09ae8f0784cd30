#pragma once
// Implicit instances: the accessor gives the open window of a class, or makes one when none is open.
// A window made here is registered before its Event_Open() runs (when it has one), so code reached from
// Event_Open (a worker, a modal dialog's nested loop) already finds the instance. Windows that use this
// set Qt::WA_DeleteOnClose, so closing ends the instance and the next access makes a new one.
#include <QPointer>

namespace platform {

template <class W>
class Implicit {
public:
    static W* Get() {
        if (!instance_) {
            instance_ = new W();
            if constexpr (requires(W* w) { w->Event_Open(); }) instance_->Event_Open();
        }
        return instance_;
    }
    static W* Existing() { return instance_; }  // nullptr when none is open

private:
    static inline QPointer<W> instance_;
};

// Brings the implicit instance of W to the front, making it when none is open.
template <class W>
void ShowWindow() {
    W* w = Implicit<W>::Get();
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace platform
