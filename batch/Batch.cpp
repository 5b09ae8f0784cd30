/*
 * Lays out the batch window, ties its buttons and list hooks to their handlers, and restores and
 * saves its place and column widths. The constructor creates the controls; Event_Open then
 * connects to the database, applies the saved settings and shows the window. A resize first runs
 * the locked layout and then centres the button box. Closing saves the settings and kills the
 * workers. Both that step and JobRunning read the workers from one list, which is how the rest of
 * the window learns that a job is under way.
 */
#include "Batch.h"

#include "BatchAddFingerprints.h"
#include "BatchDeleteFiles.h"
#include "BatchFindDupes.h"
#include "BatchFindDupesInDB.h"
#include "BatchLoadFolder.h"
#include "BatchSteps.h"
#include "Code.h"
#include "SaveData.h"
#include "Text.h"
#include "Ui.h"
#include "Widgets.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <vector>

namespace {
// The control rectangles in the constructor are written for a window of this size, which is also
// the size before saved settings apply.
constexpr int kLayoutWidth = 640;
constexpr int kLayoutHeight = 332;
// Must equal the top left corner given to the button box in the constructor, or all the buttons
// shift inside it.
constexpr QPoint kButtonsOrigin(5, 185);
}  // namespace

// Takes window coordinates and converts them, since a child is placed relative to its group box:
// "Load Batch" at (20, 203) lands at (15, 18). Buttons must therefore exist before the first call.
QPushButton* Batch::AddButton(const QString& caption, int left, int top, int width, const QString& helpTag) {
    auto* button = new QPushButton(caption, Buttons);
    button->setGeometry(QRect(QPoint(left, top) - kButtonsOrigin, QSize(width, 22)));
    if (!helpTag.isEmpty()) button->setToolTip(helpTag);
    return button;
}

Batch::Batch() : layout_(QSize(kLayoutWidth, kLayoutHeight)) {
    using enum platform::LockedLayout::Lock;
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Batch Processing");
    setFont(platform::ClassicFont(10));
    setMinimumSize(640, 207);
    setMaximumSize(32000, 32000);
    // The window is still hidden, so Qt holds the resize event back until it is shown. That
    // matters because resizeEvent uses Buttons, which is created further down.
    resize(kLayoutWidth, kLayoutHeight);

    // A frame has to be created before the control it surrounds, because later siblings are
    // stacked on top. Bar1 at (6, 299) lies three pixels inside Rectangle2 at (3, 296).
    auto frame = [this](QRect layout, int locks) { return layout_.Add(platform::GreyRectangle(this), layout, locks); };
    List = layout_.Add(new BatchList(this), {5, 5, 628, 176}, Left | Top | Right | Bottom);
    // Locked to the bottom only; the horizontal place comes from Event_Resized.
    Buttons = layout_.Add(new QGroupBox(this), {5, 185, 628, 105}, Bottom);
    Rectangle2 = frame({3, 296, 560, 17}, Left | Right | Bottom);
    Bar1 = layout_.Add(new platform::ProgressBar(this), {6, 299, 554, 11}, Left | Right | Bottom);
    Rectangle12 = frame({562, 296, 75, 17}, Right | Bottom);
    stCount = layout_.Add(new QLabel("0", this), {564, 298, 70, 14}, Right | Bottom);
    stCount->setAlignment(Qt::AlignCenter);
    Rectangle1 = frame({3, 312, 634, 17}, Left | Right | Bottom);
    stStatus = layout_.Add(new QLabel("Ready.", this), {5, 314, 628, 14}, Left | Right | Bottom);
    stStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    pbLoadBatch = AddButton("Load Batch", 20, 203, 170, QString());
    pbFindDupesInBatch =
        AddButton("Find Dupes in Batch", 20, 231, 170, "Will identify duplicate files in this batch.");
    pbFindDupesInFingerPrint =
        AddButton("Find Dupes in Fingerprints DB", 20, 258, 170,
                  "Will identify files that are already present in the Fingerprints database.");
    pbShowFile = AddButton("Open File", 215, 203, 95, "Opens the selected file.");
    pbShowMatch = AddButton("Open Match", 215, 231, 95, "Opens the matching file if the selected file is a duplicate.");
    pbScrollToMatch = AddButton("Scroll to Match", 215, 258, 95,
                                "Will scroll the list to the matching file if the selected file is a duplicate.");
    pbClear = AddButton("Clear Batch", 335, 203, 110, "Clears the files from the list.");
    pbClearSelected = AddButton("Clear Selected", 335, 231, 110, "Clears the selected files from the list.");
    pbDeleteFiles = AddButton("Delete Selected", 335, 258, 110, "Deletes the selected files from your hard disk.");
    pbHelp = AddButton("Help", 470, 203, 149, QString());
    QFont bold = pbHelp->font();
    bold.setBold(true);
    pbHelp->setFont(bold);
    pbAddFingerPrints =
        AddButton("Add to Fingerprints DB", 470, 231, 149, "Will add the listed files to the Fingerprints database.");
    pbStop = AddButton("Stop", 470, 258, 149, QString());
    pbStop->setEnabled(false);

    connect(pbLoadBatch, &QPushButton::clicked, this, &Batch::pbLoadBatch_Action);
    connect(pbFindDupesInBatch, &QPushButton::clicked, this, &Batch::pbFindDupesInBatch_Action);
    connect(pbFindDupesInFingerPrint, &QPushButton::clicked, this, &Batch::pbFindDupesInFingerPrint_Action);
    connect(pbAddFingerPrints, &QPushButton::clicked, this, &Batch::pbAddFingerPrints_Action);
    connect(pbClear, &QPushButton::clicked, this, &Batch::pbClear_Action);
    connect(pbClearSelected, &QPushButton::clicked, this, &Batch::pbClearSelected_Action);
    connect(pbHelp, &QPushButton::clicked, this, &Batch::pbHelp_Action);
    connect(pbStop, &QPushButton::clicked, this, &Batch::pbStop_Action);
    connect(pbShowFile, &QPushButton::clicked, this, &Batch::pbShowFile_Action);
    connect(pbShowMatch, &QPushButton::clicked, this, &Batch::pbShowMatch_Action);
    connect(pbScrollToMatch, &QPushButton::clicked, this, &Batch::pbScrollToMatch_Action);
    connect(pbDeleteFiles, &QPushButton::clicked, this, &Batch::pbDeleteFiles_Action);
    connect(List, &QAbstractItemView::doubleClicked, this, &Batch::List_DoubleClick);
    List->Model().CellTextPaint = [this](QColor& color, int row, int column) {
        return List_CellTextPaint(color, row, column);
    };
    List->Model().CompareRows = [this](int row1, int row2, int column, int& result) {
        return List_CompareRows(row1, row2, column, result);
    };
    List->KeyDown = [this](const QString& key) { return List_KeyDown(key); };
    List->HeadingClick = [this](int) { return JobRunning(); };  // a job's rows keep their order
}

// Goes through the button so that a double click does nothing while a job has it disabled.
void Batch::List_DoubleClick() { pbShowFile->click(); }

bool Batch::List_CellTextPaint(QColor& textColor, int row, int) {
    if (platform::Same(List->Cell(row, BatchCell::Dupe), "true")) textColor = QColor(0, 0, 255);
    return false;
}

// Cells hold text, in which "900" would come after "10000"; as numbers 900 is not greater than
// 10000, so the result is -1.
bool Batch::List_CompareRows(int row1, int row2, int column, int& result) {
    if (column != BatchCell::Size) return false;
    result = platform::Val(List->Cell(row1, BatchCell::Size)) > platform::Val(List->Cell(row2, BatchCell::Size)) ? 1 : -1;
    return true;
}

// Only the first character counts, and the test for an empty key must come before at(0). A
// disabled "Clear Selected" ignores the click.
bool Batch::List_KeyDown(const QString& key) {
    if (!key.isEmpty() && key.at(0).unicode() == 127) pbClearSelected->click();
    return false;
}

// Halves the free width and drops the fraction: a window 801 wide leaves 801 - 628 = 173, so the
// box goes to x = 86. The height set by the layout is kept.
void Batch::Event_Resized() {
    Buttons->move(static_cast<int>((width() - Buttons->width()) / 2.0), Buttons->y());
}

void Batch::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout goes first: Event_Resized keeps the y that it sets and replaces only the x.
    layout_.Apply(size());
    Event_Resized();
}

// A failed connection skips the settings, alignments and sort direction, but the window still
// opens with its headings; "Load Batch" then returns at once.
void Batch::Event_Open() {
    db = std::make_unique<platform::SQLiteDatabase>();
    db->SetDatabaseFile(Code::fGlobalDB);
    const bool connected = db->Connect();
    List->SetHeadings("Name\tSize\tType\tModified\tDupe\tFingerprint\tStatus\tPath\t");
    if (connected) {
        // Without a settings row the window keeps the layout's geometry and widths.
        auto rs = db->SQLSelect("Select * From Settings");
        // A null record set counts as having no row, so the fields below are read only from a real
        // one.
        const bool haveRow = rs && !rs->Eof();
        if (haveRow) {
            platform::RestoreGeometry(this, rs->Field("BatchLeft").IntegerValue(), rs->Field("BatchTop").IntegerValue(),
                                      rs->Field("BatchWidth").IntegerValue(), rs->Field("BatchHeight").IntegerValue());
        }
        Event_Resized();
        if (haveRow) List->SetColumnWidths(rs->Field("BatchColumns").StringValue());
        // One entry per visible column, in the order of the headings. The loop runs to
        // kVisibleColumns, so a new visible column needs an entry here too.
        const Qt::Alignment alignments[] = {Qt::AlignLeft,    Qt::AlignRight, Qt::AlignRight, Qt::AlignRight,
                                            Qt::AlignHCenter, Qt::AlignRight, Qt::AlignLeft,  Qt::AlignLeft};
        for (int column = 0; column < BatchListModel::kVisibleColumns; ++column) {
            List->SetColumnAlignment(column, alignments[column]);
        }
        List->SetColumnSortDirection(BatchCell::Dupe, -1);
    }
    show();
    // Shown over the window it speaks of, which stays open.
    if (!connected) platform::MsgBox("Can't connect to Corvanite.sdb database file.");
}

void Batch::Event_Close() {
    const QRect g = geometry();
    // With the top at 0 or above the screen nothing is written, column widths included, and the
    // previously saved values stay.
    if (g.top() > 0) {
        std::vector<platform::SqlStatement> sql;
        sql.emplace_back("Update Settings Set BatchColumns='" + List->ColumnWidths() + "', BatchTop=" +
                         QString::number(g.top()) + ", BatchLeft=" + QString::number(g.left()) +
                         ", BatchHeight=" + QString::number(g.height()) + ", BatchWidth=" + QString::number(g.width()));
        Code::SaveToDB(std::move(sql), "none");
    }
    // A killed adding run rolls back and gives the write token back as it unwinds.
    for (const auto& worker : Workers()) {
        // A pointer is null until a job of its kind is first started. Running workers hold plain
        // pointers to this window and its list, so they are killed before it is deleted.
        if (worker) worker->Kill();
    }
}

// A new kind of worker must be added here, or JobRunning would overlook it and closing would not
// kill it. The array holds shared copies, which keep the workers alive while a caller goes through
// them.
std::array<std::shared_ptr<platform::Thread>, 6> Batch::Workers() const {
    return {tDeleteFiles, tLoadFolder, tAdd, tFindDupes, tFindDupesInDB, tFindMatch};
}

// Looks at the state and not just the pointer, because a finished worker stays in its member until
// the next job of its kind replaces it.
bool Batch::JobRunning() const {
    return std::ranges::any_of(Workers(), [](const std::shared_ptr<platform::Thread>& worker) {
        return worker && worker->State() != platform::Thread::NotRunning;
    });
}

// Closing is accepted even during a job. Event_Close runs first, while the controls it reads still
// exist, as accepting lets Qt delete the window.
void Batch::closeEvent(QCloseEvent* event) {
    Event_Close();
    event->accept();
}

void Batch::EnableScreen() { SetJobControlsEnabled(true); }

void Batch::DisableScreen() { SetJobControlsEnabled(false); }

void Batch::SetJobControlsEnabled(bool enabled) {
    pbStop->setEnabled(!enabled);
    // "Help" is left out so that it works during a job. A new command button that must not be
    // pressed meanwhile belongs in this list.
    const std::initializer_list<QWidget*> controls = {List,          pbAddFingerPrints,  pbClear,
                                                      pbClearSelected, pbDeleteFiles,    pbFindDupesInBatch,
                                                      pbFindDupesInFingerPrint, pbLoadBatch, pbScrollToMatch,
                                                      pbShowFile,    pbShowMatch};
    for (QWidget* control : controls) control->setEnabled(enabled);
}
