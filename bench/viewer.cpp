// Viewer speed: the time from LoadFile to the first paint of a 24-megapixel JPEG in a 1000 x 800 viewer
// (offscreen), beside the time `djpeg` (libjpeg-turbo's own tool) takes to decode the same file fully;
// and how long the event loop is held at most while pictures decode: the photograph, and a progressive
// JPEG made to be slow (ManyScanJpeg.h) shown as "jpg" and as "jpe" (the general opener).
// Usage: bench_viewer [data folder]   (the pictures are made there once and reused; default /tmp)
// Prints viewer_ratio_vs_djpeg (djpeg's time / ours, best of seven each) and the times behind it,
// viewer_photo_max_block_ms and viewer_hostile_max_block_ms (the longest time between two turns of the
// event loop while the photograph, or a hostile file, decodes and shows; the aim is at most 50), the
// same as the event thread's own processor time (..._max_block_cpu_ms), viewer_hostile_s (the longest
// time a hostile file took to end) and viewer_hostile_shown (how many of the two hostile decodes gave a
// picture: none should).
#include "BenchSupport.h"
#include "Code.h"
#include "ManyScanJpeg.h"
#include "Viewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

constexpr QSize kPicture(6000, 4000);
constexpr int kRuns = 7;
// As slow as the files that held the viewer for 10 to 40 seconds, and within Qt's own limit of 128 MB
// for the picture it would make.
constexpr QSize kHostilePicture(4000, 4000);
constexpr int kHostileRepeats = 2500;

qint64 ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest time between two turns of the event loop while it runs, as seen by a timer that asks to
// fire every millisecond: on the clock, and in the event thread's own processor time. On a machine
// shared with other work the clock also counts the time the thread waited for a processor; its own
// time is what the program held the loop for.
struct BlockWatch {
    QTimer ticks;
    QElapsedTimer sinceLast;
    qint64 cpuAtLast = ThreadCpuNs();
    qint64 longestNs = 0, longestCpuNs = 0;
    BlockWatch() {
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            const qint64 cpu = ThreadCpuNs();
            longestNs = std::max(longestNs, sinceLast.nsecsElapsed());
            longestCpuNs = std::max(longestCpuNs, cpu - cpuAtLast);
            sinceLast.restart();
            cpuAtLast = cpu;
        });
        sinceLast.start();
        ticks.start();
    }
};

// The longest blocks seen by the watches of one kind of decode.
struct Blocks {
    qint64 wallNs = 0, cpuNs = 0;
    void Add(const BlockWatch& watch) {
        wallNs = std::max(wallNs, watch.longestNs);
        cpuNs = std::max(cpuNs, watch.longestCpuNs);
    }
    void Print(const char* name) const {
        std::printf("viewer_%s_max_block_ms: %.1f\nviewer_%s_max_block_cpu_ms: %.1f\n", name, double(wallNs) / 1e6, name,
                    double(cpuNs) / 1e6);
    }
};

Viewer* NewViewer(const QString& path, const QString& ext) {
    auto* v = new Viewer();
    v->TheFilename = QFileInfo(path).fileName();
    v->ThePath = path;
    v->TheExt = ext;
    v->MatchMode = "Original";
    v->Init();
    return v;
}

// A photograph's stand-in: smooth light over the frame with fine grain, so it compresses as photos do.
QString MakePicture(const QString& folder) {
    const QString path = folder + "/viewer-24mp.jpg";
    if (QFile::exists(path)) return path;
    QImage image(kPicture, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random() % 24);
            row[x] = qRgb((x / 24 + grain) % 256, (y / 16 + grain) % 256, ((x + y) / 40 + grain) % 256);
        }
    }
    QImageWriter writer(path + ".part", "jpeg");
    writer.setQuality(90);
    if (!writer.write(image) || !QFile::rename(path + ".part", path)) return {};
    return path;
}

// Seconds from LoadFile to the end of the first paint that draws the picture; `blocks` takes the longest
// time the event loop was held meanwhile.
double FirstPaintSeconds(const QString& path, Blocks& blocks) {
    Viewer* v = NewViewer(path, "jpg");

    struct PaintWatch : QObject {
        const Viewer* viewer;
        QEventLoop done;
        bool eventFilter(QObject*, QEvent* event) override {
            // The paint happens right after this, within the same event; the loop ends once it is over.
            if (event->type() == QEvent::Paint && viewer->TheImage) QTimer::singleShot(0, &done, &QEventLoop::quit);
            return false;
        }
    } watch;
    watch.viewer = v;
    v->cPicture->installEventFilter(&watch);  // installed last, it sees each paint before the viewer draws

    QElapsedTimer clock;
    BlockWatch loop;
    // Loaded from inside the event loop, as the batch window's button does, so that the watch sees it.
    QTimer::singleShot(0, v, [&] {
        clock.start();
        v->LoadFile();
        v->show();
    });
    watch.done.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    blocks.Add(loop);
    if (!v->TheImage || v->TheImage->Width() != kPicture.width()) {
        std::fprintf(stderr, "the picture was not decoded\n");
        std::exit(1);
    }
    v->cPicture->removeEventFilter(&watch);
    v->close();
    return seconds;
}

// Seconds from LoadFile until the viewer of a hostile file has ended its decode; `shown` counts the
// decodes that gave a picture, which none should.
double HostileSeconds(const QString& path, const QString& ext, Blocks& blocks, int& shown) {
    Viewer* v = NewViewer(path, ext);
    QElapsedTimer clock;
    BlockWatch watch;
    QEventLoop done;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clock.isValid() && !v->Decoding()) done.quit();
    });
    poll.start(5);
    QTimer::singleShot(0, v, [&] {
        clock.start();
        v->LoadFile();
        v->show();
    });
    done.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    blocks.Add(watch);
    if (v->TheImage) ++shown;
    v->close();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString picture = MakePicture(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath());
    if (picture.isEmpty()) {
        std::fprintf(stderr, "cannot make the picture\n");
        return 1;
    }
    QFile warm(picture);
    if (warm.open(QIODevice::ReadOnly)) warm.readAll();
    const QString hostile = QFileInfo(picture).path() + QString("/viewer-many-scans-%1-%2.jpg")
                                                              .arg(kHostilePicture.width()).arg(kHostileRepeats);
    QFile hostileFile(hostile);
    if (!hostileFile.exists() &&
        !(hostileFile.open(QIODevice::WriteOnly) && hostileFile.write(ManyScanJpeg(kHostilePicture, kHostileRepeats)) > 0)) {
        std::fprintf(stderr, "cannot make the hostile picture\n");
        return 1;
    }
    hostileFile.close();

    QTemporaryDir appFolder;
    bench::StartApp(appFolder.path(), QString());
    {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        if (!db.Connect()) return 1;
        db.SQLExecute("Update Settings Set ViewerTop=50, ViewerLeft=50, ViewerHeight=800, ViewerWidth=1000");
        db.Commit();
    }

    // djpeg comes with libjpeg-turbo-progs; without it only our own time is printed.
    bench::NeedPeers({"libjpeg-turbo-progs"});
    const QString djpeg = QStandardPaths::findExecutable("djpeg");
    // The two take turns, so that both meet the same load on the machine.
    double ours = 1e9, peer = 1e9;
    Blocks photoBlocks, hostileBlocks;
    for (int run = 0; run < kRuns; ++run) {
        ours = std::min(ours, FirstPaintSeconds(picture, photoBlocks));
        const double seconds = djpeg.isEmpty() ? -1 : bench::PeerSeconds(djpeg, {"-outfile", "/dev/null", picture});
        if (seconds >= 0) peer = std::min(peer, seconds);
    }
    double hostileSeconds = 0;
    int hostileShown = 0;
    for (const char* ext : {"jpg", "jpe"}) {
        hostileSeconds = std::max(hostileSeconds, HostileSeconds(hostile, ext, hostileBlocks, hostileShown));
    }
    std::printf("viewer_first_paint_s: %.4f\n", ours);
    photoBlocks.Print("photo");
    hostileBlocks.Print("hostile");
    std::printf("viewer_hostile_s: %.2f\nviewer_hostile_shown: %d\n", hostileSeconds, hostileShown);
    if (peer < 1e9) std::printf("viewer_djpeg_s: %.4f\nviewer_ratio_vs_djpeg: %.2f\n", peer, peer / ours);
    return 0;
}
