// Batch speed: "Load Batch" and "Find Dupes in Batch" through the real window and workers (offscreen) on
// the benchmarks' tree (100,000 files of 1 to 16 KiB in 1,000 folders, 10% of them copies of others),
// beside `fdupes -r` and `jdupes -r` on the same warm tree.
// Usage: bench_batch [data folder]   (the tree is made there once and reused; default /tmp)
// Prints batch_files_per_s, batch_ratio_vs_fdupes and batch_ratio_vs_jdupes (peer time / ours),
// batch_max_event_block_ms (longest time the event loop went without turning during both steps) and
// batch_bytes_per_row (growth of the resident memory over the rows), plus the times behind them.
#include "Batch.h"
#include "BenchSupport.h"
#include "EventLoopGap.h"
#include "Implicit.h"
#include "ScriptedUi.h"
#include "Text.h"
#include "Thread.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Presses `button` and runs the event loop until the job it starts (and any settings write) has ended.
double RunJob(Batch* w, QPushButton* button) {
    return bench::SecondsUntil([button] { button->click(); },
                               [w] { return platform::LiveThreadCount() == 0 && w->pbLoadBatch->isEnabled(); });
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString tree = bench::MakeTree(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath(),
                                         bench::kTreeCopyEvery);
    if (tree.isEmpty()) {
        std::fprintf(stderr, "cannot make the tree\n");
        return 1;
    }
    // Without the peers, only our own times are printed.
    bench::NeedPeers({"fdupes", "jdupes"});
    bench::WarmUp(tree);

    QTemporaryDir appFolder;
    const ScriptedUi& ui = bench::StartApp(appFolder.path(), tree);

    Batch* w = platform::Implicit<Batch>::Get();
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();

    const long before = bench::ResidentBytes();
    bench::EventLoopGap gap;
    gap.Start();
    const double load = RunJob(w, w->pbLoadBatch);
    const double find = RunJob(w, w->pbFindDupesInBatch);
    const double maxBlockMs = gap.StopMs();
    const long after = bench::ResidentBytes();

    const int rows = w->List->ListCount();
    int dupes = 0;
    for (int row = 0; row < rows; ++row) dupes += platform::Same(w->List->Cell(row, 4), "true");
    const int expectedDupes = bench::kTreeFiles / bench::kTreeCopyEvery;
    if (rows != bench::kTreeFiles || dupes != expectedDupes) {
        std::fprintf(stderr, "wrong result: %d rows, %d duplicates (expected %d, %d); status %s; messages: %s\n", rows,
                     dupes, bench::kTreeFiles, expectedDupes, qPrintable(w->stStatus->text()),
                     qPrintable(ui.messages.join(" / ")));
        return 1;
    }

    const double ours = load + find;
    const double fdupes = bench::PeerSeconds("fdupes", {"-r", tree});
    const double jdupes = bench::PeerSeconds("jdupes", {"-r", tree});
    std::printf("batch_load_s: %.3f\n", load);
    std::printf("batch_find_dupes_s: %.3f\n", find);
    std::printf("batch_files_per_s: %.0f\n", bench::kTreeFiles / ours);
    if (fdupes > 0) std::printf("batch_fdupes_s: %.3f\nbatch_ratio_vs_fdupes: %.2f\n", fdupes, fdupes / ours);
    if (jdupes > 0) std::printf("batch_jdupes_s: %.3f\nbatch_ratio_vs_jdupes: %.2f\n", jdupes, jdupes / ours);
    std::printf("batch_max_event_block_ms: %.1f\n", maxBlockMs);
    std::printf("batch_bytes_per_row: %.0f\n", double(after - before) / rows);
    w->close();
    return 0;
}
