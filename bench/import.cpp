// Folder import speed: the "Process Folder" window and its worker import a tree of 100,000 small files
// (1 to 16 KiB, about 1,000 folders) into an empty database, offscreen, beside `rhash -r --crc32` over the
// same warm tree, which computes the same CRC-32 and stores nothing.
// Usage: bench_import [data folder]   (the tree is made there once and reused; default /tmp)
// Prints  import_files_per_s, import_ratio_vs_rhash (rhash time / ours), import_max_event_block_ms (the
// longest the event loop went without a turn during the import) and import_rss_growth_mb.
// rhash is installed through scripts/bench's need_peers when it is missing.
#include "App.h"
#include "Code.h"
#include "FolderItem.h"
#include "Implicit.h"
#include "ProcessFolder.h"
#include "Thread.h"
#include "Ui.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTopFolders = 10;
constexpr int kSubFolders = 100;  // per top folder
constexpr int kFilesPerFolder = 100;
constexpr int kFiles = kTopFolders * kSubFolders * kFilesPerFolder;

// Answers the folder chooser with the tree; any message box is a failure of the run.
class BenchUi : public platform::Ui {
public:
    explicit BenchUi(QString folder) : folder_(std::move(folder)) {}
    int messages = 0;
    void MsgBox(const QString& text) override {
        ++messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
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

// The tree under `folder`/import-tree: distinct incompressible contents (xorshift), made once; a marker
// file tells that a previous run finished it.
bool MakeTree(const QString& tree) {
    const QString marker = tree + "/../import-tree.complete";
    if (QFile::exists(marker)) return true;
    QDir(tree).removeRecursively();
    uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&x] {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return x;
    };
    std::vector<uint64_t> data(16 * 1024 / sizeof(uint64_t));
    for (int top = 0; top < kTopFolders; ++top) {
        for (int sub = 0; sub < kSubFolders; ++sub) {
            const QString folder = QString("%1/t%2/s%3").arg(tree).arg(top).arg(sub);
            if (!QDir().mkpath(folder)) return false;
            for (int f = 0; f < kFilesPerFolder; ++f) {
                const size_t size = 1024 + next() % (15 * 1024 + 1);
                for (uint64_t& word : data) word = next();
                const QByteArray path = QFile::encodeName(QString("%1/f%2.bin").arg(folder).arg(f));
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || ::write(fd, data.data(), size) != static_cast<ssize_t>(size)) return false;
                ::close(fd);
            }
        }
    }
    QFile done(marker);
    return done.open(QIODevice::WriteOnly);
}

// Reads every file once, so that both tools find the tree in the page cache.
void Warm(const QString& tree) {
    std::vector<char> buffer(1 << 16);
    for (int top = 0; top < kTopFolders; ++top)
        for (int sub = 0; sub < kSubFolders; ++sub)
            for (int f = 0; f < kFilesPerFolder; ++f) {
                const QByteArray path = QFile::encodeName(QString("%1/t%2/s%3/f%4.bin").arg(tree).arg(top).arg(sub).arg(f));
                const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
                while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
                }
                if (fd >= 0) ::close(fd);
            }
}

bool EnsureRhash() {
    if (!QStandardPaths::findExecutable("rhash").isEmpty()) return true;
    // need_peers is the function that scripts/bench exports to the benchmarks it runs.
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    install.start("bash", {"-c", "need_peers rhash >&2"});
    return install.waitForFinished(-1) && !QStandardPaths::findExecutable("rhash").isEmpty();
}

// Seconds for rhash over the tree; `prints` gets the distinct CRC texts it wrote.
double Rhash(const QString& tree, const QString& output, QSet<QString>& prints) {
    QProcess rhash;
    rhash.setStandardOutputFile(output);
    QElapsedTimer timer;
    timer.start();
    rhash.start("rhash", {"-r", "--crc32", tree});
    if (!rhash.waitForFinished(-1) || rhash.exitCode() != 0) return -1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(';')) prints.insert(QString::fromLatin1(line.mid(line.lastIndexOf(' ') + 1)));
    }
    return seconds;
}

double MaxRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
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
    const QString tree = folder + "/import-tree";
    if (!MakeTree(tree)) {
        std::fprintf(stderr, "cannot make the tree in %s\n", qPrintable(tree));
        return 1;
    }
    if (!EnsureRhash()) {
        std::fprintf(stderr, "rhash is not installed\n");
        return 1;
    }
    Warm(tree);
    QSet<QString> rhashPrints;
    const double rhash = Rhash(tree, folder + "/import-rhash.sfv", rhashPrints);

    // An empty database in a folder of its own, as the program's first start leaves it.
    QTemporaryDir appFolder(folder + "/import-app-XXXXXX");
    platform::SetAppFolder(appFolder.path());
    Code::AppName = "Corvanite";
    Code::fGlobalDB = platform::GetFolderItem(appFolder.path() + "/Corvanite.sdb");
    App::Get().CreateDatabase();
    Code::DBLock = std::make_unique<platform::CriticalSection>();
    Code::DBFree = true;
    auto ui = std::make_unique<BenchUi>(tree);
    BenchUi& answers = *ui;
    platform::SetUi(std::move(ui));

    const double rssBefore = MaxRssMb();
    QElapsedTimer clock;
    qint64 lastTurn = 0, maxBlock = 0, doneAt = -1;
    ProcessFolder* window = nullptr;
    // A zero-interval timer fires once per turn of the event loop: the gap between two firings is how long
    // the loop was held up (by the worker's time slices, painting, or anything else).
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxBlock = std::max(maxBlock, now - lastTurn);
        lastTurn = now;
        if (doneAt < 0 && window && window->stStatus->text() == "All done.") doneAt = now;
        if (doneAt >= 0 && platform::LiveThreadCount() == 0) app.quit();
    });
    clock.start();
    turns.start(0);
    window = platform::Implicit<ProcessFolder>::Get();
    window->show();
    app.exec();

    const double ours = double(doneAt) / 1e9;
    // A tree this size has a CRC-32 collision or two, so the stored set is compared with rhash's.
    const QSet<QString> stored = Fingerprints();
    if (stored != rhashPrints || answers.messages != 0 || rhash <= 0) {
        std::fprintf(stderr, "import stored %lld fingerprints, rhash found %lld; %d messages; rhash %.2f s\n",
                     static_cast<long long>(stored.size()), static_cast<long long>(rhashPrints.size()),
                     answers.messages, rhash);
        return 1;
    }
    std::fprintf(stderr, "ours %.3f s, rhash %.3f s\n", ours, rhash);
    std::printf("import_files_per_s: %.0f\n", kFiles / ours);
    std::printf("import_ratio_vs_rhash: %.2f\n", rhash / ours);
    std::printf("import_max_event_block_ms: %.1f\n", double(maxBlock) / 1e6);
    std::printf("import_rss_growth_mb: %.1f\n", MaxRssMb() - rssBefore);
    return 0;
}
