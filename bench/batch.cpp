// Batch speed: "Load Batch" and "Find Dupes in Batch" through the real window and workers (offscreen) on
// a tree of 100,000 files of 1 to 16 KiB in 1,000 folders, 10% of them copies of others, beside
// `fdupes -r` and `jdupes -r` on the same warm tree.
// Usage: bench_batch [data folder]   (the tree is made there once, as batch-tree/, and reused)
// Prints batch_files_per_s, batch_ratio_vs_fdupes and batch_ratio_vs_jdupes (peer time / ours),
// batch_max_event_block_ms (longest time the event loop went without turning during both steps) and
// batch_bytes_per_row (growth of the resident memory over the rows), plus the times behind them.
#include "App.h"
#include "Batch.h"
#include "Code.h"
#include "Implicit.h"
#include "Text.h"
#include "Thread.h"
#include "Ui.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kFiles = kFolders * kFilesPerFolder;
constexpr int kCopyEvery = 10;  // every tenth file copies an earlier one
constexpr int kMinSize = 1024;
constexpr int kMaxSize = 16384;

uint64_t Next(uint64_t& x) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
}

QByteArray FilePath(const QByteArray& tree, int file) {
    const int folder = file / kFilesPerFolder;
    return tree + QByteArray::number(folder / 100) + "/" + QByteArray::number(folder % 100) + "/f" +
           QByteArray::number(file) + ".dat";
}

// The content of file `id`: its size and bytes follow from the id alone.
QByteArray Content(uint64_t id) {
    uint64_t x = 0x9E3779B97F4A7C15ull ^ (id * 0xBF58476D1CE4E5B9ull);
    Next(x);
    QByteArray bytes(kMinSize + static_cast<int>(Next(x) % (kMaxSize - kMinSize + 1)), Qt::Uninitialized);
    for (char& b : bytes) b = static_cast<char>(Next(x));
    return bytes;
}

bool MakeTree(const QByteArray& tree) {
    const QByteArray ready = tree.chopped(1) + ".ready";
    if (QFile::exists(QFile::decodeName(ready))) return true;
    QDir(QFile::decodeName(tree)).removeRecursively();
    uint64_t pick = 12345;
    for (int file = 0; file < kFiles; ++file) {
        const QByteArray path = FilePath(tree, file);
        if (file % kFilesPerFolder == 0) QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
        // A copy takes the content of a random earlier file that is not a copy itself.
        const uint64_t id = file % kCopyEvery == kCopyEvery - 1 ? Next(pick) % (file / kCopyEvery + 1) * kCopyEvery : file;
        const QByteArray bytes = Content(id);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), bytes.size()) != bytes.size() || ::close(fd) != 0) return false;
    }
    QFile marker(QFile::decodeName(ready));
    return marker.open(QIODevice::WriteOnly);
}

// Reads every file once so that all runs find the tree in the page cache.
void WarmUp(const QByteArray& tree) {
    std::vector<char> buffer(kMaxSize);
    for (int file = 0; file < kFiles; ++file) {
        const int fd = ::open(FilePath(tree, file).constData(), O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Answers the folder chooser with the tree; anything else is reported on stderr.
class BenchUi : public platform::Ui {
public:
    explicit BenchUi(QString folder) : folder_(std::move(folder)) {}
    void MsgBox(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    Answer OkCancel(const QString&, const QString&) override { return Answer::Cancel; }
    platform::FolderItemPtr SelectFolder(const platform::FolderItemPtr&, const QString&, const QString&) override {
        return platform::GetFolderItem(folder_);
    }
    platform::FolderItemPtr GetOpenFile(const QString&) override { return nullptr; }
    void ShowURL(const QString&) override {}
    void Launch(const platform::FolderItem&) override {}
    void Beep() override {}

private:
    QString folder_;
};

// The longest time between two turns of the event loop while it runs.
class EventLoopGap {
public:
    EventLoopGap() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            max_ = std::max(max_, clock_.nsecsElapsed());
            clock_.start();
        });
    }
    void Start() {
        clock_.start();
        timer_.start();
    }
    double StopMs() {
        timer_.stop();
        return double(max_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 max_ = 0;
};

// Presses `button` and runs the event loop until the job it starts (and any settings write) has ended.
double RunJob(Batch* w, QPushButton* button) {
    QElapsedTimer clock;
    clock.start();
    button->click();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (platform::LiveThreadCount() == 0 && w->pbLoadBatch->isEnabled()) loop.quit();
    });
    poll.start(1);
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e9;
}

// Seconds that `command` takes, or a negative number when it fails.
double Time(const QByteArray& command) {
    QElapsedTimer clock;
    clock.start();
    const int status = std::system((command + " >/dev/null 2>&1").constData());
    return status == 0 ? double(clock.nsecsElapsed()) / 1e9 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QByteArray out = argc > 1 ? QByteArray(argv[1]) : QByteArray("/tmp");
    const QByteArray tree = QFileInfo(QFile::decodeName(out)).absoluteFilePath().toLocal8Bit() + "/batch-tree/";
    if (!MakeTree(tree)) {
        std::fprintf(stderr, "cannot make the tree in %s\n", tree.constData());
        return 1;
    }
    // scripts/bench exports need_peers to bash; run alone, the peers must already be installed.
    QProcess::execute("bash", {"-c", "type need_peers >/dev/null 2>&1 && need_peers fdupes jdupes >&2"});
    WarmUp(tree);

    QTemporaryDir appFolder;
    platform::SetAppFolder(appFolder.path());
    Code::fGlobalDB = platform::GetFolderItem(appFolder.path() + "/Corvanite.sdb");
    App::Get().CreateDatabase();
    Code::DBLock = std::make_unique<platform::CriticalSection>();
    Code::DBFree = true;
    platform::SetUi(std::make_unique<BenchUi>(QFile::decodeName(tree.chopped(1))));

    Batch* w = platform::Implicit<Batch>::Get();
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();

    const long before = ResidentBytes();
    EventLoopGap gap;
    gap.Start();
    const double load = RunJob(w, w->pbLoadBatch);
    const double find = RunJob(w, w->pbFindDupesInBatch);
    const double maxBlockMs = gap.StopMs();
    const long after = ResidentBytes();

    const int rows = w->List->ListCount();
    int dupes = 0;
    for (int row = 0; row < rows; ++row) dupes += platform::Same(w->List->Cell(row, 4), "true");
    const int expectedDupes = kFiles / kCopyEvery;
    if (rows != kFiles || dupes != expectedDupes) {
        std::fprintf(stderr, "wrong result: %d rows, %d duplicates (expected %d, %d); status %s\n", rows, dupes, kFiles,
                     expectedDupes, qPrintable(w->stStatus->text()));
        return 1;
    }

    const double ours = load + find;
    const double fdupes = Time("fdupes -r '" + tree + "'");
    const double jdupes = Time("jdupes -r '" + tree + "'");
    std::printf("batch_load_s: %.3f\n", load);
    std::printf("batch_find_dupes_s: %.3f\n", find);
    std::printf("batch_files_per_s: %.0f\n", kFiles / ours);
    if (fdupes > 0) std::printf("batch_fdupes_s: %.3f\nbatch_ratio_vs_fdupes: %.2f\n", fdupes, fdupes / ours);
    if (jdupes > 0) std::printf("batch_jdupes_s: %.3f\nbatch_ratio_vs_jdupes: %.2f\n", jdupes, jdupes / ours);
    std::printf("batch_max_event_block_ms: %.1f\n", maxBlockMs);
    std::printf("batch_bytes_per_row: %.0f\n", double(after - before) / rows);
    w->close();
    return 0;
}
