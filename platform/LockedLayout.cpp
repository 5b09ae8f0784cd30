/*
 * Stores each control's original rectangle and derives its geometry from that on every resize.
 */
#include "LockedLayout.h"

#include "Widgets.h"

namespace platform {

void LockedLayout::Keep(QWidget* control, QRect place, int locks) {
    SetFixedGeometry(control, place);
    placed_.push_back({control, place, locks});
}

// Works from the stored place, so repeated resizes never add up. Laid out 400 wide and now 500, dx
// is 100: an 80 wide control locked left and right becomes 180.
void LockedLayout::Apply(QSize current) const {
    const int dx = current.width() - laidOut_.width();
    const int dy = current.height() - laidOut_.height();
    for (const Placed& p : placed_) {
        QRect r = p.place;
        if (p.locks & Right) {
            if (p.locks & Left) r.setWidth(r.width() + dx);
            else r.translate(dx, 0);
        }
        if (p.locks & Bottom) {
            if (p.locks & Top) r.setHeight(r.height() + dy);
            else r.translate(0, dy);
        }
        SetFixedGeometry(p.control, r);
    }
}

}  // namespace platform
