/*
 * Every 20 ms, closes the active modal widget if it is a visible QMessageBox, after recording its
 * text.
 */
#include "MessageBoxCloser.h"

#include <QApplication>
#include <QMessageBox>

MessageBoxCloser::MessageBoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        texts << box->text();
        box->close();
    });
    timer_.start(20);
}
