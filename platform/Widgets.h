#pragma once
// Small pieces shared by the windows, which are built in code from their layouts' numbers. GUI thread only.
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>

class QColor;
class QFrame;
class QMenuBar;
class QWidget;

namespace platform {

// The windows' face at `pixelSize`: Geneva, for which the layouts' boxes are sized; where it is missing, a
// condensed face keeps the texts inside them.
QFont ClassicFont(int pixelSize);

// Lays out `window` as `bar` above a client area of `size`, and fixes the window's size to both. Returns the
// client area, the parent of the window's controls.
QWidget* FixedClientArea(QWidget* window, QMenuBar* bar, QSize size);

// Puts `control` at `place` with a fixed size that only a later call changes: a control whose size may
// change posts a layout request to its parent whenever its contents change (a label at every new text).
void SetFixedGeometry(QWidget* control, const QRect& place);

// Gives the top-level `window` a stored client geometry (from the settings row, so any integers), fitted to
// the available area of the screen that holds the stored top-left corner, else of the primary screen: a side
// longer than the area is cut to it, a side below the window's minimum is raised to that, and the window is
// moved the least that puts it on the area (to the area's left or top edge when it cannot fit). A geometry
// that lies on the area is set as stored. The frame that the platform draws around the client is not counted.
void RestoreGeometry(QWidget* window, std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height);

// The frame that the windows draw behind their status texts and progress bars: light grey (224, 224, 224)
// with a one-pixel black border. Make it before the controls drawn over it, so it lies behind them.
QFrame* GreyRectangle(QWidget* parent);

// The colour of the control's text.
void SetTextColor(QWidget* control, const QColor& color);

// Press and release handlers of `control`, in its coordinates: a press on it goes to `down`, which answers
// whether the press is taken; the release that ends a taken press goes to `up`, wherever the mouse is then
// (so a link label opens its page even when the mouse is released beside it), and is taken.
void HandleMouse(QWidget* control, std::function<bool(QPoint)> down, std::function<void(QPoint)> up);

}  // namespace platform
