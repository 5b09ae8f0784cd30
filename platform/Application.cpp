#include "Application.h"

#include "Thread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace platform {
namespace {
// How long the program waits for threads still running after its windows have closed: a writer that can
// never connect (no database file) must not keep a program with no window alive.
constexpr int kQuitGraceMs = 5000;
}  // namespace

void Quit() {
    QApplication::closeAllWindows();
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [deadline = QDeadlineTimer(kQuitGraceMs)] {
        if (LiveThreadCount() == 0 || deadline.hasExpired()) QApplication::quit();
    });
    poll->start(20);
}

}  // namespace platform
