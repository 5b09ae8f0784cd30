#pragma once
// For tests that let the program show its real Qt message boxes (offscreen): closes each box soon after it
// opens, keeping its text. It polls on a timer, so it also closes a box whose event loop runs on a
// worker's stack. Main thread only.
#include <QStringList>
#include <QTimer>

class MessageBoxCloser {
public:
    MessageBoxCloser();
    QStringList texts;  // the closed boxes' texts, in order

private:
    QTimer timer_;
};
