// Starts Qt, then the application object; everything else runs as events of the Qt event loop.
#include "App.h"
#include "Application.h"
#include "Batch.h"
#include "CopyInFingerprints.h"
#include "FileList.h"
#include "Implicit.h"
#include "ProcessFolder.h"
#include "Start.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    // A deep folder tree holds a folder open per level: the walks take a share of what the system allows.
    platform::RaiseOpenFileLimit();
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
