/*
 * Checks that windows open at a fitting place from geometry stored in the Settings table, and what
 * they store on closing. Each case writes its numbers to the database, opens the window, compares
 * its place through PlacedAt, closes it, waits for it to go and reads the settings back.
 */
#include "StoredGeometry.h"

#include "Code.h"
#include "Database.h"
#include "TestEnv.h"
#include "Thread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace {

QString Numbers(qint64 left, qint64 top, qint64 width, qint64 height) {
    return QString("%1,%2,%3,%4").arg(left).arg(top).arg(width).arg(height);
}

}  // namespace

// The size must match exactly. The position may differ only at the area's left or top edge, and
// there by no more than the frame's width on that side. With asked and area left both 0 and a
// frame 4 wide, a left of 0 to 4 passes; with asked left 100, only 100 does.
testing::AssertionResult PlacedAt(QWidget* window, const QRect& asked, const QRect& area) {
    QCoreApplication::processEvents();  // the platform's placement comes as an event
    const QRect placed = window->geometry(), frame = window->frameGeometry();
    const QPoint slack(asked.left() == area.left() ? placed.left() - frame.left() : 0,
                       asked.top() == area.top() ? placed.top() - frame.top() : 0);
    const QPoint moved = placed.topLeft() - asked.topLeft();
    if (placed.size() == asked.size() && moved.x() >= 0 && moved.y() >= 0 && moved.x() <= slack.x() &&
        moved.y() <= slack.y()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "placed at " << testing::PrintToString(placed) << " (frame "
                                       << testing::PrintToString(frame) << "), asked for "
                                       << testing::PrintToString(asked);
}

void ExpectStoredGeometriesFitted(const QString& prefix, const std::vector<StoredGeometry>& cases, const QRect& area,
                                  const std::function<QWidget*()>& open) {
    for (const StoredGeometry& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The block ends the connection's life before the window opens and reads the settings.
            platform::SQLiteDatabase db;
            db.SetDatabaseFile(Code::fGlobalDB);
            ASSERT_TRUE(db.Connect());
            db.SQLExecute(QString("Update Settings Set %1Left=%2, %1Top=%3, %1Width=%4, %1Height=%5")
                              .arg(prefix)
                              .arg(c.left)
                              .arg(c.top)
                              .arg(c.width)
                              .arg(c.height));
            db.Commit();
        }
        // Turns null when the widget is deleted, which the wait below relies on to see that
        // closing is complete.
        QPointer<QWidget> window = open();
        EXPECT_TRUE(PlacedAt(window, c.shown, area));
        const QRect placed = window->geometry();
        window->close();
        ASSERT_TRUE(WaitUntil([&] { return !window && platform::LiveThreadCount() == 0; }));
        QStringList saved;
        for (const char* side : {"Left", "Top", "Width", "Height"}) saved << StoredSetting(prefix + side);
        // Compared with where the window really was, not with `c.shown`. With a top of 0 or less,
        // the stored numbers must still be those the case wrote.
        const QString expected = placed.top() > 0 ? Numbers(placed.x(), placed.y(), placed.width(), placed.height())
                                                  : Numbers(c.left, c.top, c.width, c.height);
        EXPECT_EQ(saved.join(","), expected);
    }
}
