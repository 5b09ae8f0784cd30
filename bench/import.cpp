// Folder import speed: the "Process Folder" window and its worker import the benchmarks' tree (100,000
// small files of 1 to 16 KiB in 1,000 folders, 10% of them copies) into an empty database, offscreen,
// beside `rhash -r --crc32` over the same warm tree, which computes the same CRC-32 and stores nothing.
// Usage: bench_import [data folder]   (the tree is made there once and reused; default /tmp)
// Prints  import_files_per_s, import_ratio_vs_rhash (rhash time / ours), import_max_event_block_ms (the
// longest the event loop went without a turn during the import) and import_rss_growth_mb.
// rhash is installed through scripts/bench's need_peers when it is missing.
#include "BenchSupport.h"
#include "Code.h"
#include "Database.h"
#include "EventLoopGap.h"
#include "Implicit.h"
#include "ProcessFolder.h"
#include "ScriptedUi.h"
#include "Thread.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The distinct CRC texts of the SFV file that rhash wrote.
QSet<QString> SfvPrints(const QString& sfv) {
    QSet<QString> prints;
    QFile file(sfv);
    if (!file.open(QIODevice::ReadOnly)) return prints;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(';')) prints.insert(QString::fromLatin1(line.mid(line.lastIndexOf(' ') + 1)));
    }
    return prints;
}

QSet<QString> Fingerprints() {
    QSet<QString> prints;
    platform::SQLiteDatabase db;
    db.SetDatabaseFile(Code::fGlobalDB);
    if (!db.Connect()) return prints;
    for (platform::RecordSetPtr rs = db.SQLSelect("Select CRC from Fingerprint"); rs && !rs->Eof(); rs->MoveNext())
        prints.insert(rs->IdxField(1).StringValue());
    return prints;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath()).absolutePath();
    const QString tree = bench::MakeTree(folder, bench::kTreeCopyEvery);
    if (tree.isEmpty()) {
        std::fprintf(stderr, "cannot make the tree in %s\n", qPrintable(folder));
        return 1;
    }
    if (!bench::NeedPeers({"rhash"})) {
        std::fprintf(stderr, "rhash is not installed\n");
        return 1;
    }
    bench::WarmUp(tree);
    const QString sfv = folder + "/import-rhash.sfv";
    const double rhash = bench::PeerSeconds("rhash", {"-r", "--crc32", tree}, sfv);
    const QSet<QString> rhashPrints = SfvPrints(sfv);

    // An empty database in a folder of its own, as the program's first start leaves it.
    QTemporaryDir appFolder(folder + "/import-app-XXXXXX");
    const ScriptedUi& ui = bench::StartApp(appFolder.path(), tree);

    const long rssBefore = bench::PeakResidentBytes();
    qint64 doneAt = -1;
    ProcessFolder* window = nullptr;
    bench::EventLoopGap gap([&](qint64 now) {
        if (doneAt < 0 && window && window->stStatus->text() == "All done.") doneAt = now;
        if (doneAt >= 0 && platform::LiveThreadCount() == 0) app.quit();
    });
    gap.Start();
    window = platform::Implicit<ProcessFolder>::Get();
    window->show();
    app.exec();
    const double maxBlockMs = gap.StopMs();

    const double ours = double(doneAt) / 1e9;
    // The tree repeats contents and has a CRC-32 collision or two, so the stored set is compared with rhash's.
    const QSet<QString> stored = Fingerprints();
    if (stored != rhashPrints || !ui.messages.isEmpty() || rhash <= 0) {
        std::fprintf(stderr, "import stored %lld fingerprints, rhash found %lld; messages: %s; rhash %.2f s\n",
                     static_cast<long long>(stored.size()), static_cast<long long>(rhashPrints.size()),
                     qPrintable(ui.messages.join(" / ")), rhash);
        return 1;
    }
    std::fprintf(stderr, "ours %.3f s, rhash %.3f s\n", ours, rhash);
    std::printf("import_files_per_s: %.0f\n", bench::kTreeFiles / ours);
    std::printf("import_ratio_vs_rhash: %.2f\n", rhash / ours);
    std::printf("import_max_event_block_ms: %.1f\n", maxBlockMs);
    std::printf("import_rss_growth_mb: %.1f\n", double(bench::PeakResidentBytes() - rssBefore) / (1024.0 * 1024.0));
    return 0;
}
