// Runs the tests inside a QApplication on the offscreen platform, so widgets, timers and the thread
// scheduler work as in the program.
#include "Code.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // No test reaches the maker's real web site: nothing listens on this port, so requests fail at once.
    // Tests of the web requests point the host at a server of their own.
    Code::SetMakerHost(QStringLiteral("127.0.0.1:9"));
    return RUN_ALL_TESTS();
}
