#include "BatchLoadFolder.h"

#include "Batch.h"
#include "BatchSteps.h"
#include "CodeFingerprint.h"
#include "FileList.h"
#include "Implicit.h"
#include "Log.h"
#include "NativePath.h"
#include "Text.h"
#include "Ui.h"

#include <QLabel>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

namespace {

// "YYYY-MM-DD HH:MM:SS" of a wall-clock time given as seconds since 1970-01-01 00:00:00.
QString SqlDateTime(int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    const int year = static_cast<int>(date.year());
    char text[32];
    if (year < 0 || year > 9999) {  // far outside what file dates hold: the general formatter
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", year, static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                      static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
        return QString::fromLatin1(text);
    }
    // Written digit by digit: snprintf took a third of the loader's own work per row.
    std::memcpy(text, "0000-00-00 00:00:00", 19);
    const auto put = [&text](int at, int value, int digits) {
        for (int k = digits - 1; k >= 0; --k, value /= 10) text[at + k] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, static_cast<int>(static_cast<unsigned>(date.month())), 2);
    put(8, static_cast<int>(static_cast<unsigned>(date.day())), 2);
    put(11, static_cast<int>(clock.hours().count()), 2);
    put(14, static_cast<int>(clock.minutes().count()), 2);
    put(17, static_cast<int>(clock.seconds().count()), 2);
    return QString::fromLatin1(text, 19);
}

// The texts made last for a few recent values. A folder's files often share sizes and dates; a shared text
// costs neither an allocation nor memory of its own per row.
class RecentTexts {
public:
    explicit RecentTexts(QString (*make)(int64_t)) : make_(make) {}
    const QString& Get(int64_t value) {
        Slot& slot = slots_[(static_cast<uint64_t>(value) * 0x9E3779B97F4A7C15ull) >> 58];
        if (!slot.made || slot.value != value) slot = {true, value, make_(value)};
        return slot.text;
    }

private:
    struct Slot {
        bool made = false;
        int64_t value = 0;
        QString text;
    };
    QString (*make_)(int64_t);
    std::array<Slot, 64> slots_;
};

QString SizeText(int64_t bytes) { return platform::Format(static_cast<double>(bytes), "########0"); }

}  // namespace

struct BatchLoadFolder::Walk {
    platform::ListAhead ahead;
    RecentTexts sizes{SizeText};
    RecentTexts dates{SqlDateTime};

    // The current offset from GMT, the same for every file whatever its date. Asking the C library costs a
    // file check each time, so it is asked again only when a second has passed.
    int GmtDelta() {
        if (!deltaRead_ || platform::Ticks() > deltaTick_ + 60) {
            gmtDelta_ = platform::GmtDeltaTotalSeconds();
            deltaTick_ = platform::Ticks();
            deltaRead_ = true;
        }
        return gmtDelta_;
    }

private:
    bool deltaRead_ = false;
    int64_t deltaTick_ = 0;
    int gmtDelta_ = 0;
};

void BatchLoadFolder::Event_Run() {
    QString status = QStringLiteral("All done.");
    try {
        LoadFolder(pFolder);
    } catch (const std::system_error&) {
        platform::LogCaught("batch loader");
        status = platform::StoppedByError();
    }
    Batch* w = platform::Implicit<Batch>::Get();
    w->stStatus->setText(status);
    w->Bar1->setValue(w->Bar1->maximum());
    w->stCount->setText(platform::Format(w->List->ListCount(), "###,##0"));
    SortAndSelectFirst(*w->List, BatchCell::Name, 1);
    w->EnableScreen();
}

void BatchLoadFolder::LoadFolder(const platform::FolderItemPtr& f) {
    if (!f) return;
    Walk walk;
    WalkFolder(*f, [&] { return walk.ahead.First(*f); }, walk);
}

void BatchLoadFolder::WalkFolder(const platform::FolderItem& f, const platform::ListAhead::Source& list, Walk& walk) {
    try {
        platform::CheckStack();
        WalkEntries(f, list(), walk);
    } catch (const platform::StackOverflowException&) {
        platform::MsgBox("Stack Overflow. You have too many nested folders.");
    } catch (const std::system_error&) {
        throw;  // no descriptor left: the whole load ends
    } catch (const std::exception&) {
        // Ends this folder's walk only.
        platform::LogCaught("batch loader, walk of a folder");
    }
}

void BatchLoadFolder::WalkEntries(const platform::FolderItem& f, const platform::ListAhead::Listing& listing,
                                  Walk& walk) {
    Batch* w = platform::Implicit<Batch>::Get();
    BatchList* list = w->List;
    const platform::FileListMBS& entries = *listing;
    const int n = entries.Count();
    // Cell 7 + cell 0 must name the file, also when the chosen folder is itself a link to a folder
    // (whose own path has no separator at its end). Made from the path alone: asking the file system
    // whether it is a folder would cost a call per folder.
    QString path = platform::FromNative(f.NativePath());
    if (!path.endsWith('/')) path += '/';
    w->Bar1->setMaximum(n);
    w->Bar1->setValue(0);
    w->stStatus->setText("Loading files in: " + path);
    RefreshTicker refresh;
    const int gmtDelta = walk.GmtDelta();

    for (int i = 0; i < n; ++i) {
        if (entries.Directory(i)) WalkFolder(*entries.Item(i), [&] { return walk.ahead.Sub(listing, i); }, walk);
        // A file has data when its length is above 0, whatever is allocated to it: a sparse file may have
        // no blocks, a preallocated empty one has some. The Size cell shows the allocated bytes.
        if (entries.Visible(i) && !entries.IsSymlink(i) && entries.DataLength(i) > 0) {
            const QString name = entries.Name(i);
            list->AddRow(name);
            const int row = list->LastIndex();
            list->SetCell(row, BatchCell::Size, walk.sizes.Get(entries.PhysicalLength(i)));
            QString type = Code::FindExt(name);
            if (type.isEmpty()) type = entries.FileType(i);
            list->SetCell(row, BatchCell::Type, type);
            list->SetCell(row, BatchCell::Modified, walk.dates.Get(entries.ModificationSeconds(i) + gmtDelta));
            list->SetCell(row, BatchCell::Path, path);  // the other cells of a new row are empty
            list->SetCell(row, BatchCell::RowID, platform::CStr(row));
            list->Model().SetIdentity(row, entries.Id(i));  // what "Delete Selected" acts on
            list->SetListIndex(list->ListCount() - 1);
            if (refresh.Due()) {
                w->Bar1->setValue(i);
                w->stCount->setText(platform::Format(i + 1, "###,##0"));
            }
        }
        if (w->StopFlag) break;
        platform::Yield();
    }
    w->Bar1->setValue(w->Bar1->maximum());
    w->stCount->setText(platform::Format(list->ListCount(), "###,##0"));
}
