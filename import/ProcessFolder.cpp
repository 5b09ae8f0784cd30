#include "ProcessFolder.h"

#include "Code.h"
#include "ImportFolder.h"
#include "SaveData.h"
#include "Ui.h"
#include "Widgets.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kLayoutWidth = 604;
constexpr int kLayoutHeight = 154;
// The worker changes the texts after every entry and goes through the event loop as often; painting the
// window at every turn would cost more than the import itself, so it is painted at most this often.
constexpr int kPaintIntervalMs = 40;

QLabel* Text(const QString& text, Qt::Alignment alignment, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// A label inside the statistics box, at its place relative to the box.
QLabel* BoxText(const QString& text, Qt::Alignment alignment, QWidget* box, const QRect& place) {
    QLabel* label = Text(text, alignment, box);
    platform::SetFixedGeometry(label, place);
    return label;
}

}  // namespace

QFrame* ProcessFolder::Frame(QRect layout, int locks) { return layout_.Add(platform::GreyRectangle(this), layout, locks); }

ProcessFolder::ProcessFolder() : layout_(QSize(kLayoutWidth, kLayoutHeight)) {
    using enum platform::LockedLayout::Lock;
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Process Folder");
    setFont(platform::ClassicFont(10));
    setMinimumSize(400, kLayoutHeight);
    resize(kLayoutWidth, kLayoutHeight);

    // The statistics box's texts sit at their layout places less the box's own (187, 5).
    StatBox = layout_.Add(new QGroupBox(this), {187, 5, 230, 55}, Top);
    StaticText2 = BoxText("Files Read:", Qt::AlignRight, StatBox, {59, 13, 60, 20});
    StaticText3 = BoxText("Fingerprints Added:", Qt::AlignRight, StatBox, {19, 30, 100, 20});
    stFilesRead = BoxText("0", Qt::AlignLeft, StatBox, {130, 13, 84, 20});
    stFilesAdded = BoxText("0", Qt::AlignLeft, StatBox, {130, 30, 84, 20});

    pbHelp = layout_.Add(new QPushButton("Help", this), {530, 36, 69, 25}, Top | Right);
    QFont bold = pbHelp->font();
    bold.setBold(true);
    pbHelp->setFont(bold);
    connect(pbHelp, &QPushButton::clicked, this, &ProcessFolder::pbHelp_Action);

    // Each frame is made before the control drawn over it, so it lies behind.
    Rectangle6 = Frame({3, 69, 597, 17}, Left | Right | Bottom);
    stFile = layout_.Add(Text("File:", Qt::AlignLeft, this), {9, 71, 592, 14}, Left | Right | Bottom);
    Rectangle4 = Frame({3, 85, 523, 17}, Left | Right | Bottom);
    FileBar = layout_.Add(new platform::ProgressBar(this), {6, 88, 517, 11}, Left | Right | Bottom);
    Rectangle5 = Frame({525, 85, 75, 17}, Right | Bottom);
    stSize = layout_.Add(Text("0", Qt::AlignHCenter, this), {527, 87, 68, 14}, Right | Bottom);
    Rectangle3 = Frame({3, 101, 597, 17}, Left | Right | Bottom);
    stFolder = layout_.Add(Text("Folder:", Qt::AlignLeft, this), {9, 103, 592, 14}, Left | Right | Bottom);
    Rectangle2 = Frame({3, 117, 523, 17}, Left | Right | Bottom);
    FolderBar = layout_.Add(new platform::ProgressBar(this), {6, 120, 517, 11}, Left | Right | Bottom);
    Rectangle12 = Frame({525, 117, 75, 17}, Right | Bottom);
    stCount = layout_.Add(Text("0", Qt::AlignHCenter, this), {526, 119, 68, 14}, Right | Bottom);
    Rectangle1 = Frame({3, 133, 597, 17}, Left | Right | Bottom);
    stStatus = layout_.Add(Text("Ready.", Qt::AlignLeft, this), {8, 135, 592, 14}, Left | Right | Bottom);

    paintLater_.setSingleShot(true);
    connect(&paintLater_, &QTimer::timeout, this,
            [this] { QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority); });
}

ProcessFolder::~ProcessFolder() {
    // The worker writes into this window between its yields: it must not outlive it, however the window goes.
    KillWorker();
}

void ProcessFolder::KillWorker() {
    if (t) t->Kill();
}

void ProcessFolder::Event_Open() {
    try {
        db = std::make_unique<platform::SQLiteDatabase>();
        db->SetDatabaseFile(Code::fGlobalDB);
        if (!db->Connect()) {
            platform::MsgBox("Can't connect to Corvanite.sdb database file.");
            return;
        }

        // An empty LastFolder names the application's folder, where a first import starts.
        platform::FolderItemPtr initial;
        if (const platform::RecordSetPtr settings = db->SQLSelect("Select * from Settings"); settings && !settings->Eof()) {
            platform::FolderItemPtr last = platform::GetFolderItem(settings->Field("LastFolder").StringValue());
            if (last && last->Exists()) initial = std::move(last);
        }

        const platform::FolderItemPtr folder = platform::ui().SelectFolder(initial, "Select", QString());
        if (!folder) {
            close();
            return;
        }

        Code::SaveToDB({platform::SqlStatement("Update Settings Set LastFolder=?", {folder->AbsolutePath()})}, "none");
        setWindowTitle("Processing Folder: " + folder->Name());
        t = std::make_shared<ImportFolder>();
        t->pFolder = folder;
        t->Run();
    } catch (...) {
        // Any other failure leaves the window open as it is.
        platform::RethrowIfKilled();
    }
}

void ProcessFolder::pbHelp_Action() {
    platform::ui().ShowURL(Code::WebSite() + "/corvanite/help_process_folder.html?source=" + Code::AppName);
}

void ProcessFolder::setVisible(bool visible) { QWidget::setVisible(visible && !UserClosed); }

bool ProcessFolder::event(QEvent* event) {
    // An update request held back here is posted again by paintLater_; until then Qt sends no other.
    if (event->type() == QEvent::UpdateRequest) {
        if (lastPaint_.isValid() && lastPaint_.elapsed() < kPaintIntervalMs) {
            if (!paintLater_.isActive()) paintLater_.start(kPaintIntervalMs - static_cast<int>(lastPaint_.elapsed()));
            return true;
        }
        lastPaint_.start();
    }
    return QWidget::event(event);
}

void ProcessFolder::closeEvent(QCloseEvent* event) {
    // Killing unwinds the worker before Kill() returns: its transaction is rolled back and the token is free.
    KillWorker();
    UserClosed = true;
    event->accept();
}

void ProcessFolder::resizeEvent(QResizeEvent* event) {
    layout_.Apply(size());
    StatBox->move(static_cast<int>(width() / 2.0 - StatBox->width() / 2.0), StatBox->y());
    QWidget::resizeEvent(event);
}
