// Starts Qt, then the application object; everything else runs as events of the Qt event loop.
#include "App.h"
#include "Application.h"
#include "Batch.h"
#include "CopyInFingerprints.h"
#include "Implicit.h"
#include "ProcessFolder.h"
#include "Start.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Corvanite");
    QApplication::setApplicationVersion(CORVANITE_VERSION);
    // Closing the last window ends the program, once the settings writers that the closing windows
    // started have committed.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&qapp, &QGuiApplication::lastWindowClosed, &platform::Quit);
    // The main window opens the windows of the import and batch subsystems, which live above core.
    Start::ShowProcessFolder = [] { platform::ShowWindow<ProcessFolder>(); };
    Start::ShowBatch = [] { platform::ShowWindow<Batch>(); };
    Start::ShowCopyInFingerprints = &CopyInFingerprints::HandOver;
    App::Get().BindMenuHandlers();
    QTimer::singleShot(0, [] { App::Get().Event_Open(); });
    return QApplication::exec();
}
