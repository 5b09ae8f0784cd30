#include "Application.h"

#include "Thread.h"

#include <QApplication>
#include <QTimer>

namespace platform {

void Quit() {
    QApplication::closeAllWindows();
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [] {
        if (LiveThreadCount() == 0) QApplication::quit();
    });
    poll->start(20);
}

}  // namespace platform
