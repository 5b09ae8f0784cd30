#pragma once
// Keeps a window's controls at their places in the window's layout while the window is resized, by the
// edges each control is locked to: a locked edge keeps its distance to the same edge of the window. The
// window owns the layout and calls Apply() from its resize event. GUI thread only.
//
// Locked left and right, a control grows with the window's width; right only, it moves with the right
// edge; left only (or neither), it stays. Top and bottom do the same for the height.
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace platform {

class LockedLayout {
public:
    enum Lock { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    // `laidOut`: the window's size in the layout, which the controls' places refer to.
    explicit LockedLayout(QSize laidOut) : laidOut_(laidOut) {}

    // Puts `control` at `place` (in its parent's coordinates) and keeps it there by `locks` from now on.
    template <class W>
    W* Add(W* control, QRect place, int locks) {
        Keep(control, place, locks);
        return control;
    }

    // Places every control for the window's size `current`.
    void Apply(QSize current) const;

private:
    struct Placed {
        QWidget* control;
        QRect place;
        int locks;
    };
    void Keep(QWidget* control, QRect place, int locks);

    QSize laidOut_;
    std::vector<Placed> placed_;
};

}  // namespace platform
