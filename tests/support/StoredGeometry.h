#pragma once
// Checks of the windows that restore their place and size from the settings row: a table of stored
// geometries, each opened, placed, closed and saved. GUI thread only.
#include <QRect>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

class QWidget;

// One geometry as stored in the settings row, and the client geometry the window must take from it.
struct StoredGeometry {
    const char* what;
    qint64 left, top, width, height;
    QRect shown;
};

// A coordinate or side far beyond any screen, yet within a 32-bit integer.
constexpr qint64 kFar = 2'000'000'000;

// Whether the shown top-level `window`, once the platform has placed it, lies where it was asked to: at
// `asked`, or moved inward by no more than its frame where `asked` touches the left or top edge of `area`
// (a platform that draws a frame keeps it on the screen).
testing::AssertionResult PlacedAt(QWidget* window, const QRect& asked, const QRect& area);

// For each case: stores it in the columns `prefix`Left, `prefix`Top, `prefix`Width and `prefix`Height of the
// settings row, opens a window with `open`, expects it PlacedAt the case's `shown` in `area`, closes it and
// expects the row to hold the place the window had (the stored values when it was at the top edge, where
// nothing is saved).
void ExpectStoredGeometriesFitted(const QString& prefix, const std::vector<StoredGeometry>& cases, const QRect& area,
                                  const std::function<QWidget*()>& open);

inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << r.left() << "," << r.top() << " " << r.width() << "x" << r.height();
}
