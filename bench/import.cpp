// Folder import speed: the "Process Folder" window and its worker import the benchmarks' tree (100,000
// small files of 1 to 16 KiB in 1,000 folders, 10% of them copies) into an empty database, offscreen,
// beside `rhash -r --crc32` over the same warm tree, which computes the same CRC-32 and stores nothing.
// Usage: bench_import [data folder]   (the tree is made there once and reused; default /tmp; its size is
// bench::TreeFiles())
// Prints  import_files_per_s, import_s and import_floor_s, import_ratio_vs_floor (the plain walk with the
// bound lookup and insert in one transaction, bench::PlainWalkSeconds, over ours), import_ratio_vs_rhash
// (rhash time / ours), import_max_event_block_ms (the longest the event loop went without a turn during
// the import) and import_rss_growth_mb; then
// import_slowdown_with_waiting_writer (an import into another empty database while a settings write waits
// for the token that the import holds, over the faster of the imports alone before and after it) and
// wait_cpu_percent (the process's processor time over 2 s while a settings write waits for a token held
// by the main context, in percent of one processor); then import_deep_peak_rss_mb, the most memory the
// program held while it imported a deep tree (kDeepLevels nested folders, each listing a sub-folder before
// its kDeepFiles files of 256 KiB), in a process of its own (`bench_import --deep TREE FOLDER`).
// rhash is installed through scripts/bench's need_peers when it is missing.
#include "BenchSupport.h"
#include "Code.h"
#include "Database.h"
#include "EventLoopGap.h"
#include "Implicit.h"
#include "ImportFolder.h"
#include "PlainWalk.h"
#include "ProcessFolder.h"
#include "SaveData.h"
#include "ScriptedUi.h"
#include "Thread.h"
#include "WriteToken.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString Setting(const char* column) {
    platform::SQLiteDatabase db;
    db.SetDatabaseFile(Code::fGlobalDB);
    if (!db.Connect()) return {};
    const platform::RecordSetPtr rs = db.SQLSelect(QStringLiteral("Select %1 from Settings").arg(column));
    return rs && !rs->Eof() ? rs->IdxField(1).StringValue() : QString();
}

struct ImportRun {
    double seconds = 0;
    double maxBlockMs = 0;
};

// Opens the "Process Folder" window on the tree that StartApp chose and runs the event loop until the
// import and every settings write have ended; the window is closed again. With `waitingWriter`, a settings
// write is handed over as soon as the import holds the write token, so it waits through the whole import.
ImportRun TimedImport(QApplication& app, bool waitingWriter) {
    qint64 doneAt = -1;
    bool writerStarted = !waitingWriter;
    QPointer<ProcessFolder> window;
    bench::EventLoopGap gap([&](qint64 now) {
        if (!writerStarted && window && window->t && window->t->HaveLock) {
            Code::SaveToDB({"Update Settings Set BatchTop=7"}, "none");
            writerStarted = true;
        }
        if (doneAt < 0 && window && window->stStatus->text() == "All done.") doneAt = now;
        if (doneAt >= 0 && platform::LiveThreadCount() == 0) app.quit();
    });
    gap.Start();
    window = platform::Implicit<ProcessFolder>::Get();
    window->show();
    app.exec();
    ImportRun run{double(doneAt) / 1e9, gap.StopMs()};
    if (window) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return run;
}

// The share of one processor that the process uses during 2 s while a settings write waits for the token,
// which the main context holds; then the token is given back and the write ends.
double WaitCpuPercent(QApplication& app) {
    if (!Code::LockDB()) return -1;
    Code::SaveToDB({"Update Settings Set BatchLeft=7"}, "none");
    QTimer::singleShot(200, &app, &QCoreApplication::quit);  // the writer connects and starts waiting
    app.exec();
    const double before = bench::ProcessCpuSeconds();
    QTimer::singleShot(2000, &app, &QCoreApplication::quit);
    app.exec();
    const double percent = (bench::ProcessCpuSeconds() - before) / 2.0 * 100.0;
    Code::DBFree = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (platform::LiveThreadCount() == 0) app.quit();
    });
    poll.start(10);
    app.exec();
    return Setting("BatchLeft") == "7" ? percent : -1;
}

constexpr int kDeepLevels = 100;
constexpr int kDeepFiles = 40;
constexpr int kDeepFileBytes = 256 * 1024;

// Whether `name` is the first entry that the folder `fd` lists.
bool ListedFirst(int fd, const char* name) {
    DIR* dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (dir) ::rewinddir(dir);  // a duplicate shares the folder's reading position with `fd`
    bool first = false;
    while (const dirent* d = dir ? ::readdir(dir) : nullptr) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        first = std::strcmp(d->d_name, name) == 0;
        break;
    }
    if (dir) ::closedir(dir);
    return first;
}

// The deep tree under `dataFolder`, made by the first run and reused; its path, or an empty text.
QString MakeDeepTree(const QString& dataFolder) {
    const QString tree = QDir(dataFolder).absoluteFilePath("deep-tree");
    const QString ready = tree + ".ready";
    if (QFile::exists(ready)) return tree;
    QDir(tree).removeRecursively();
    if (!QDir().mkpath(tree)) return {};
    int fd = ::open(QFile::encodeName(tree).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QByteArray bytes(kDeepFileBytes, Qt::Uninitialized);
    for (int level = 0; level < kDeepLevels && fd >= 0; ++level) {
        for (int file = 0; file < kDeepFiles; ++file) {
            for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + level * 7 + file) % 251);
            const QByteArray name = "f" + QByteArray::number(file);
            const int out = ::openat(fd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const bool written = out >= 0 && ::write(out, bytes.constData(), bytes.size()) == bytes.size();
            if (out >= 0) ::close(out);
            if (!written) return {};
        }
        // The sub-folder gets a name that the file system lists before the files.
        QByteArray sub;
        for (int tried = 0; sub.isEmpty() && tried < 100000; ++tried) {
            const QByteArray name = "d" + QByteArray::number(tried);
            if (::mkdirat(fd, name.constData(), 0755) != 0) continue;
            if (ListedFirst(fd, name.constData())) sub = name;
            else ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
        }
        const int next = sub.isEmpty() ? -1 : ::openat(fd, sub.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return {};
    ::close(fd);
    QFile marker(ready);
    return marker.open(QIODevice::WriteOnly) ? tree : QString();
}

// The child's part: imports `tree` into an empty database in `folder` and prints its peak resident memory.
int ImportDeepTree(QApplication& app, const QString& tree, const QString& folder) {
    QTemporaryDir appFolder(folder + "/import-app-XXXXXX");
    const ScriptedUi& ui = bench::StartApp(appFolder.path(), tree);
    TimedImport(app, false);
    if (Fingerprints().isEmpty() || !ui.messages.isEmpty()) return 1;
    std::printf("%ld\n", bench::PeakResidentBytes());
    return 0;
}

// The peak resident memory of a process of its own that imports the deep tree, in bytes; -1 on a failure.
double DeepPeakResidentBytes(const QString& folder) {
    const QString tree = MakeDeepTree(folder);
    if (tree.isEmpty()) return -1;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--deep", tree, folder});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) return -1;
    bool ok = false;
    const double bytes = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? bytes : -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--deep") == 0)
        return ImportDeepTree(app, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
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
    const QString sfv = tree + "-rhash.sfv";  // one per tree: runs on trees of other sizes may overlap
    const double rhash = bench::PeerSeconds("rhash", {"-r", "--crc32", tree}, sfv);
    const QSet<QString> rhashPrints = SfvPrints(sfv);

    // The floor, the better of two walks.
    const QString floorDb = folder + "/import-floor.sdb";
    const double floor = std::min(bench::PlainWalkSeconds(tree, floorDb), bench::PlainWalkSeconds(tree, floorDb));
    if (floor <= 0) {
        std::fprintf(stderr, "the plain walk of %s failed\n", qPrintable(tree));
        return 1;
    }

    // An empty database in a folder of its own, as the program's first start leaves it.
    QTemporaryDir appFolder(folder + "/import-app-XXXXXX");
    const ScriptedUi& ui = bench::StartApp(appFolder.path(), tree);

    const long rssBefore = bench::PeakResidentBytes();
    const ImportRun alone = TimedImport(app, false);
    const long rssAfter = bench::PeakResidentBytes();
    const double ours = alone.seconds;
    // The tree repeats contents and has a CRC-32 collision or two, so the stored set is compared with rhash's.
    const QSet<QString> stored = Fingerprints();
    if (stored != rhashPrints || !ui.messages.isEmpty() || rhash <= 0) {
        std::fprintf(stderr, "import stored %lld fingerprints, rhash found %lld; messages: %s; rhash %.2f s\n",
                     static_cast<long long>(stored.size()), static_cast<long long>(rhashPrints.size()),
                     qPrintable(ui.messages.join(" / ")), rhash);
        return 1;
    }

    // The same import into another empty database, with a settings write waiting for the token.
    QTemporaryDir secondAppFolder(folder + "/import-app-XXXXXX");
    const ScriptedUi& secondUi = bench::StartApp(secondAppFolder.path(), tree);
    const ImportRun withWriter = TimedImport(app, true);
    if (Fingerprints() != rhashPrints || !secondUi.messages.isEmpty() || Setting("BatchTop") != "7") {
        std::fprintf(stderr, "the import with a waiting settings write went wrong\n");
        return 1;
    }
    // A third import alone: the later runs find warmer caches, so the waiting writer's run is compared with
    // the faster of the two runs alone around it.
    QTemporaryDir thirdAppFolder(folder + "/import-app-XXXXXX");
    bench::StartApp(thirdAppFolder.path(), tree);
    const double aloneBest = std::min(ours, TimedImport(app, false).seconds);
    const double waitCpu = WaitCpuPercent(app);
    if (waitCpu < 0) {
        std::fprintf(stderr, "the waiting settings write was not applied\n");
        return 1;
    }

    const double deepPeak = DeepPeakResidentBytes(folder);
    if (deepPeak < 0) {
        std::fprintf(stderr, "the import of the deep tree failed\n");
        return 1;
    }

    std::fprintf(stderr, "ours %.3f s (best alone %.3f s, %.3f s with a waiting writer), floor %.3f s, rhash %.3f s\n",
                 ours, aloneBest, withWriter.seconds, floor, rhash);
    std::printf("import_files_per_s: %.0f\n", bench::TreeFiles() / ours);
    std::printf("import_floor_s: %.3f\nimport_s: %.3f\n", floor, ours);
    std::printf("import_ratio_vs_floor: %.2f\n", floor / ours);
    std::printf("import_ratio_vs_rhash: %.2f\n", rhash / ours);
    std::printf("import_max_event_block_ms: %.1f\n", alone.maxBlockMs);
    std::printf("import_rss_growth_mb: %.1f\n", double(rssAfter - rssBefore) / (1024.0 * 1024.0));
    std::printf("import_slowdown_with_waiting_writer: %.2f\n", withWriter.seconds / aloneBest);
    std::printf("wait_cpu_percent: %.2f\n", waitCpu);
    std::printf("import_deep_peak_rss_mb: %.1f\n", deepPeak / (1024.0 * 1024.0));
    return 0;
}
