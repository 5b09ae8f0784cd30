// Delete speed: "Delete Selected" through the real window and worker (offscreen) on 10,000 selected rows of
// a 100,000-row batch, each selected row's file going to the Trash, beside `gio trash` (GLib's own tool)
// moving 10,000 such files to the same Trash in one call.
// Usage: bench_delete [data folder]   (the files and the Trash are made under it and removed; default /tmp)
// Prints delete_ratio_vs_gio (gio's time / ours, best of three each), delete_max_event_block_ms (longest
// time the event loop went without turning while rows were deleted) and the times behind them.
#include "Batch.h"
#include "BenchSupport.h"
#include "EventLoopGap.h"
#include "FileId.h"
#include "Implicit.h"
#include "NativePath.h"
#include "ScriptedUi.h"
#include "Thread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>

namespace {

constexpr int kRows = 100000;
constexpr int kSelectEvery = 10;
constexpr int kFiles = kRows / kSelectEvery;
constexpr int kRuns = 3;

// kFiles files of 1 KiB in a new folder `folder`; their names.
QStringList MakeFiles(const QString& folder) {
    QDir().mkpath(folder);
    const QByteArray content(1024, 'x');
    QStringList names;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QString("photo-%1.jpg").arg(i, 5, 10, QChar('0'));
        QFile f(folder + "/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) return {};
        names << name;
    }
    return names;
}

void RunLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One run of "Delete Selected" on a fresh batch: returns its seconds, and the longest event-loop gap.
double Ours(const QString& folder, ScriptedUi& ui, double& maxBlockMs) {
    const QStringList names = MakeFiles(folder);
    if (names.size() != kFiles) return -1;
    Batch* w = platform::Implicit<Batch>::Get();
    BatchList* list = w->List;
    list->DeleteAllRows();
    for (int row = 0; row < kRows; ++row) {
        const bool selected = row % kSelectEvery == 0;
        list->AddRow(selected ? names[row / kSelectEvery] : QString("kept-%1.jpg").arg(row));
        list->SetCell(row, 2, "jpg");
        list->SetCell(row, 7, selected ? folder + "/" : folder + "-kept/");
        list->SetCell(row, 99, QString::number(row));
        list->SetSelected(row, selected);
        struct statx st;  // the identity the loader would have given the row
        const QByteArray path = QFile::encodeName(folder + "/" + list->List(row));
        if (selected && platform::LookAt(AT_FDCWD, path.constData(), st) == 0)
            list->Model().SetIdentity(row, platform::IdOf(st));
    }
    RunLoop(300);  // the view has caught up with the rows

    bench::EventLoopGap gap;
    gap.Start();
    QElapsedTimer clock;
    clock.start();
    ui.okCancelAnswers.push_back(platform::Ui::Answer::Ok);
    w->pbDeleteFiles->click();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (platform::LiveThreadCount() == 0 && w->pbDeleteFiles->isEnabled()) loop.quit();
    });
    poll.start(1);
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    maxBlockMs = std::max(maxBlockMs, gap.StopMs());
    if (list->ListCount() != kRows - kFiles || !QDir(folder).isEmpty()) {
        std::fprintf(stderr, "wrong result: %d rows left, files left: %d\n", list->ListCount(),
                     int(QDir(folder).entryList(QDir::Files).size()));
        std::exit(1);
    }
    return seconds;
}

double Gio(const QString& folder) {
    QStringList arguments = {"trash"};
    for (const QString& name : MakeFiles(folder)) arguments << folder + "/" + name;
    const double seconds = bench::PeerSeconds("gio", arguments);
    if (seconds >= 0 && !QDir(folder).isEmpty()) return -1;
    return seconds;
}

// gio comes with the Debian package libglib2.0-bin, which scripts/bench's need_peers installs.
bool NeedGio() {
    if (!QStandardPaths::findExecutable("gio").isEmpty()) return true;
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    install.start("bash", {"-c", "type need_peers >/dev/null 2>&1 && need_peers libglib2.0-bin >&2"});
    install.waitForFinished(-1);
    return !QStandardPaths::findExecutable("gio").isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    // Files and Trash on one file system, the data folder's, as a user's own files and Trash are.
    QTemporaryDir work((argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath()) + "/delete-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make the work folder\n");
        return 1;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.path() + "/data"));
    const bool haveGio = NeedGio();

    ScriptedUi& ui = bench::StartApp(work.path(), QString());
    platform::Implicit<Batch>::Get();
    RunLoop(200);

    double ours = 1e9, peer = 1e9, maxBlockMs = 0;
    // The two take turns, so that both meet the same load on the machine.
    for (int run = 0; run < kRuns; ++run) {
        const double seconds = Ours(work.path() + "/ours-" + QString::number(run), ui, maxBlockMs);
        if (seconds < 0) {
            std::fprintf(stderr, "cannot make the files\n");
            return 1;
        }
        ours = std::min(ours, seconds);
        const double gio = haveGio ? Gio(work.path() + "/gio-" + QString::number(run)) : -1;
        if (gio >= 0) peer = std::min(peer, gio);
    }
    std::printf("delete_s: %.3f\n", ours);
    if (peer < 1e9) std::printf("delete_gio_s: %.3f\ndelete_ratio_vs_gio: %.2f\n", peer, peer / ours);
    std::printf("delete_max_event_block_ms: %.1f\n", maxBlockMs);
    platform::Implicit<Batch>::Get()->close();
    return 0;
}
