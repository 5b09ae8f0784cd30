#pragma once
// What the benchmarks share: their tree of small files, the program's start on an empty database, peer
// tools and their timing, and the process's memory. Main thread only.
#include <QString>
#include <QStringList>

#include <functional>

class ScriptedUi;

namespace bench {

// The tree: kTreeFiles files of 1 to 16 KiB, 100 to a folder, in 10 folders of 100 folders each.
constexpr int kTreeFiles = 100000;
// One file in kTreeCopyEvery repeats the content of an earlier one; the benchmarks all use this share, so
// they share one cached tree.
constexpr int kTreeCopyEvery = 10;

// The tree under `dataFolder` in which one file in `copyEvery` (at least 1) repeats the content of an earlier
// file that is no copy itself, so kTreeFiles / copyEvery files are duplicates. Made by the first run and
// reused by the later ones; a marker beside it tells that it was finished. Returns its absolute path
// (no trailing slash), or an empty text when it cannot be written.
QString MakeTree(const QString& dataFolder, int copyEvery);
// Reads every file of the tree once, so that every tool timed after it finds the tree in the page cache.
void WarmUp(const QString& tree);

// Fills the program's globals as its first start would, with an empty database in `appFolder`, and installs
// the tests' ScriptedUi with `chosenFolder` as the answer to the one folder chooser of a run; it records the
// message boxes. The returned seam is owned by platform::ui().
ScriptedUi& StartApp(const QString& appFolder, const QString& chosenFolder);

// Installs the missing ones among the peer tools `programs` (Debian packages of the same names) through the
// need_peers that scripts/bench exports; run alone, a benchmark needs them installed already. True when all
// of them are on the PATH.
bool NeedPeers(const QStringList& programs);
// Seconds that `program` takes on `arguments`, its output written to the file `output` (discarded when
// empty) and its error output discarded; negative when it cannot start or ends with a failure.
double PeerSeconds(const QString& program, const QStringList& arguments, const QString& output = {});

// Calls `start`, then runs the event loop until `done` holds (tested every millisecond); the seconds that
// took.
double SecondsUntil(const std::function<void()>& start, const std::function<bool()>& done);

// This process's resident memory now, and the most it has held since it started, in bytes.
long ResidentBytes();
long PeakResidentBytes();
// The processor time this process has used so far, in seconds, all its OS threads counted.
double ProcessCpuSeconds();

}  // namespace bench
