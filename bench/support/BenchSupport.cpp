/*
 * Builds a repeatable file tree, points the program at a database in a given folder, and measures
 * time, memory and processor use for the benchmarks. FilePath and Content derive a file's place
 * and bytes from numbers alone, so MakeTree and WarmUp agree on the files without a stored list.
 * The import benchmark makes and warms the tree first, then times its peer, and calls StartApp
 * before each import.
 */
#include "BenchSupport.h"

#include "App.h"
#include "Code.h"
#include "CriticalSection.h"
#include "FolderItem.h"
#include "ScriptedUi.h"
#include "WriteToken.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

constexpr int kFilesPerFolder = 100;
constexpr int kMinSize = 1024;
constexpr int kMaxSize = 16384;

// Xorshift step that updates the caller's state in place; a state of 0 would stay 0 forever, so
// seeds must be nonzero.
uint64_t Next(uint64_t& x) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
}

// Two folder levels of at most 100 entries each below the top: file 12345 is in folder 123, so its
// path is tree/1/23/f12345.dat.
QByteArray FilePath(const QByteArray& tree, int file) {
    const int folder = file / kFilesPerFolder;
    return tree + "/" + QByteArray::number(folder / 100) + "/" + QByteArray::number(folder % 100) + "/f" +
           QByteArray::number(file) + ".dat";
}

// The content of file `id`: its size and bytes follow from the id alone.
QByteArray Content(uint64_t id) {
    uint64_t x = 0x9E3779B97F4A7C15ull ^ (id * 0xBF58476D1CE4E5B9ull);
    Next(x);
    // The + 1 makes kMaxSize reachable: the remainder runs from 0 to 15360, the size from 1024 to
    // 16384.
    QByteArray bytes(kMinSize + static_cast<int>(Next(x) % (kMaxSize - kMinSize + 1)), Qt::Uninitialized);
    for (char& b : bytes) b = static_cast<char>(Next(x));
    return bytes;
}

bool AllOnPath(const QStringList& programs) {
    for (const QString& program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty()) return false;
    return true;
}

}  // namespace

QString MakeTree(const QString& dataFolder, int copyEvery) {
    const QString tree = QDir(dataFolder).absoluteFilePath(QString("tree-1in%1-copies").arg(copyEvery));
    const QString ready = tree + ".ready";
    // An existing marker skips all the writing, so a change to Content, FilePath or the sizes
    // shows only once the marker is removed.
    if (QFile::exists(ready)) return tree;
    QDir(tree).removeRecursively();
    const QByteArray base = QFile::encodeName(tree);
    // The fixed seed picks the same sources in every build. With copyEvery 10, file 29 is a copy:
    // 29 / 10 + 1 = 3, so the pick is 0, 1 or 2 and the id 0, 10 or 20.
    uint64_t pick = 12345;
    for (int file = 0; file < kTreeFiles; ++file) {
        const QByteArray path = FilePath(base, file);
        if (file % kFilesPerFolder == 0 && !QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/')))))
            return {};
        // A copy takes the content of a random earlier file that is not a copy itself.
        const uint64_t id = file % copyEvery == copyEvery - 1 ? Next(pick) % (file / copyEvery + 1) * copyEvery : file;
        const QByteArray bytes = Content(id);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), bytes.size()) != bytes.size() || ::close(fd) != 0) return {};
    }
    // Written last, so a build that stopped halfway has no marker and the next run starts over.
    QFile marker(ready);
    return marker.open(QIODevice::WriteOnly) ? tree : QString();
}

void WarmUp(const QString& tree) {
    const QByteArray base = QFile::encodeName(tree);
    std::vector<char> buffer(kMaxSize);
    for (int file = 0; file < kTreeFiles; ++file) {
        const int fd = ::open(FilePath(base, file).constData(), O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }
}

// Can be called again in one process for a fresh database, but only when no worker is running,
// because DBLock is replaced and DBFree reset.
ScriptedUi& StartApp(const QString& appFolder, const QString& chosenFolder) {
    platform::SetAppFolder(appFolder);
    Code::AppName = "Corvanite";
    Code::fGlobalDB = platform::GetFolderItem(appFolder + "/Corvanite.sdb");
    App::Get().CreateDatabase();
    Code::DBLock = std::make_unique<platform::CriticalSection>();
    Code::DBFree = true;
    ScriptedUi& ui = ScriptedUi::Install();
    ui.folderAnswers = {chosenFolder};
    return ui;
}

bool NeedPeers(const QStringList& programs) {
    if (AllOnPath(programs)) return true;
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    // Without a need_peers function in the shell, `type` fails and nothing is installed; output
    // goes to stderr, away from the printed results.
    install.start("bash", {"-c", "type need_peers >/dev/null 2>&1 && need_peers " + programs.join(' ') + " >&2"});
    install.waitForFinished(-1);
    return AllOnPath(programs);
}

// The time includes starting the process; a failed start, a crash or a nonzero exit code gives -1.
double PeerSeconds(const QString& program, const QStringList& arguments, const QString& output) {
    QProcess peer;
    peer.setStandardOutputFile(output.isEmpty() ? QProcess::nullDevice() : output);
    peer.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    peer.start(program, arguments);
    if (!peer.waitForFinished(-1) || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0) return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

double SecondsUntil(const std::function<void()>& start, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    start();
    QEventLoop loop;
    QTimer poll;
    // Polling also catches work that `start` finished before the loop ran, when a quit would have
    // been lost.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e9;
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// A high-water mark that never falls during the process, so a later, smaller import cannot show
// its own peak.
long PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024;  // Linux counts it in KiB
}

// Sums the time of all threads, so it can grow faster than the wall clock.
double ProcessCpuSeconds() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

}  // namespace bench
