/*
 * Builds the main window and carries out what its four pages offer. Controls are filed under a
 * page number, and a change of tab shows one page's controls and hides the rest. The total is
 * counted on the window's own connection `db`; a chosen fingerprint file is opened, checked and
 * counted on a separate connection in a cooperative thread, and goes on through
 * ShowCopyInFingerprints only after the user confirms it. Event_Open requests the update notice,
 * whose reply is compared with the settings row; a higher number is handed to a background writer
 * and may open a notice window.
 */
#include "Start.h"

#include "Code.h"
#include "MenuBar1.h"
#include "Message.h"
#include "MessageFile.h"
#include "SaveData.h"
#include "Text.h"
#include "Ui.h"
#include "Widgets.h"

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

namespace {

const QString kCountMask = "###,###,###,##0";
const QString kCantOpen = "Can't open database file.";

// Paragraphs are separated by CR CR, as in the program's other texts; labels draw LF line breaks.
const QString kImportHelp =
    "This feature will prompt you for a folder. Corvanite will search that folder, and all the folders within "
    "it. It will open each file and compute a fingerprint for it. It will search the database for that "
    "fingerprint, and if it is not already present, it will add it.\r\r"
    "This feature is intended so that you can load the database with your files, and then use the database "
    "with one of our Corvanite-enabled progams such as Farrowick. If Farrowick downloads a file you already "
    "have, it will automatically delete the new copy. \r\r"
    "If you have thousands of files in the folder you select, plan for Corvanite to run for a long time.";

const QString kFindDupesHelp =
    "Use this feature to remove duplicates from your collection, or from files newly downloaded by another "
    "program such as Farrowick.\r\r"
    "You can also use this to satisfy yourself that Corvanite is working. To do that, create a folder that has "
    "several duplicate files in it. They can be any kind and any size. Then load the batch and have Corvanite "
    "identify the dupes.\r\r"
    "When you select a folder, Corvanite will list all the files in that folder and all the folders within it. "
    "Then you can identify duplicate files within the batch, or in the Fingerprints database. \r";

const QString kCopyHelp =
    "This feature will prompt you for a database file, such as the Fingerprints.sdb file that Farrowick "
    "creates. Corvanite will open that database and go through each of its fingerprints. If it does not already "
    "have a fingerprint in the Corvanite database, it will add it.\r\r"
    "To keep things simple, you can tell Farrowick, or any of our other so-enabled programs, to use the "
    "Corvanite.sdb databse. That way you will have all your fingerprints in one place.\r\r"
    "If you have thousands of fingerprints in the database you select, plan for this to run for a long time.";

// A fingerprint file is read through a table FingerPrint with a column CRC (names in any case). True when
// the file holds something else of that name: a view, which can run for as long as its author likes, or a
// table of another shape. A file without it is left to the count, which finds no data there.
bool HasUnsuitablePrints(platform::SQLiteDatabase& db) {
    // Tables and views share one set of names in SQLite, so at most one row comes back; the type
    // filter keeps out an index or trigger that happens to bear the name.
    platform::RecordSetPtr found = db.SQLSelect(
        "Select type from sqlite_master where name = 'FingerPrint' collate nocase and type in ('table', 'view')");
    // A schema that cannot be read counts as unsuitable, so the caller refuses the file instead of
    // going on to count it.
    if (!found) return true;
    if (found->Eof()) return false;
    if (found->IdxField(1).StringValue() != "table") return true;
    found = db.SQLSelect("Select 1 from pragma_table_info('FingerPrint') where name = 'CRC' collate nocase");
    return !found || found->Eof();
}

// Works on a copy of `text`, so the constants keep their CR breaks. A paragraph break CR CR
// becomes two LF, which the label draws as one blank line.
QLabel* Text(QWidget* parent, const QString& text, const QColor& colour) {
    auto* label = new QLabel(QString(text).replace(QChar('\r'), QChar('\n')), parent);
    platform::SetTextColor(label, colour);
    return label;
}

QLabel* HelpText(QWidget* parent, const QString& text) {
    QLabel* label = Text(parent, text, QColor(0, 0, 0));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

Start::Start() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Corvanite");

    // The bar is made first because the client area is laid out with it. The controls below are
    // children of `client`, so their coordinates count from its corner: the tab panel spans 20 to
    // 497 of the 517 wide area, leaving 20 on both sides.
    auto* bar = new QMenuBar(this);
    MenuBar1::Get().AttachTo(bar);
    QWidget* client = platform::FixedClientArea(this, bar, {517, 266});
    client->setFont(platform::ClassicFont(10));

    TabControl = new QTabWidget(client);
    TabControl->setGeometry(20, 14, 477, 233);
    // The order of the captions fixes the page numbers passed to PutOnPage: 0 Total, 1 Import
    // Only, 2 Copy Only, 3 Find Dupes. The tabs' own widgets stay empty; moving a caption means
    // renumbering the controls too.
    for (const char* caption : {"Total", "Import Only", "Copy Only", "Find Dupes"})
        TabControl->addTab(new QWidget, caption);

    StaticText1 = HelpText(client, kImportHelp);
    PutOnPage(StaticText1, 1, 37, 55, 443, 131);
    pbSelectFolder = new QPushButton("Select Folder", client);
    PutOnPage(pbSelectFolder, 1, 201, 200, 95, 25);
    pbProcess = new QPushButton("Process a Batch of Files", client);
    PutOnPage(pbProcess, 3, 191, 196, 140, 25);
    pbViewTotal = new QPushButton("Show FingerPrint Total", client);
    PutOnPage(pbViewTotal, 0, 184, 131, 134, 25);
    StaticText2 = HelpText(client, kFindDupesHelp);
    PutOnPage(StaticText2, 3, 37, 55, 443, 136);
    pbSelectDB = new QPushButton("Select Database File", client);
    PutOnPage(pbSelectDB, 2, 188, 203, 130, 25);
    StaticText3 = HelpText(client, kCopyHelp);
    PutOnPage(StaticText3, 2, 37, 55, 432, 125);
    StaticText4 = Text(client, "Make sure to select a file that has a .sdb extension.", QColor(255, 0, 0));
    StaticText4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    PutOnPage(StaticText4, 2, 37, 178, 432, 20);

    for (QPushButton* button : {pbSelectFolder, pbProcess, pbViewTotal, pbSelectDB}) button->setAutoDefault(false);
    connect(pbSelectFolder, &QPushButton::clicked, this, &Start::pbSelectFolder_Action);
    connect(pbProcess, &QPushButton::clicked, this, &Start::pbProcess_Action);
    connect(pbViewTotal, &QPushButton::clicked, this, &Start::pbViewTotal_Action);
    connect(pbSelectDB, &QPushButton::clicked, this, &Start::pbSelectDB_Action);

    FetchUpdate = new platform::HttpSocket(this);
    // The socket is a child of the window and the window is the connection's context, so no reply
    // reaches a window that has been destroyed.
    connect(FetchUpdate, &platform::HttpSocket::PageReceived, this,
            [this](const QString&, int, const QString& content) { FetchUpdate_PageReceived(content); });

    connect(TabControl, &QTabWidget::currentChanged, this, &Start::ShowPage);
    // Adding the first tab made it current before the signal was connected, so ShowPage has not
    // run yet. Without this call the controls of all four pages would appear on top of one
    // another.
    ShowPage(0);
}

// The control is a sibling of the tab panel, not a child of a tab, and lies above it because it
// was created later. `page` must be 0 to 3, as it indexes pageControls_ unchecked.
void Start::PutOnPage(QWidget* control, int page, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
    pageControls_[page].push_back(control);
}

void Start::ShowPage(int page) {
    for (int i = 0; i < static_cast<int>(pageControls_.size()); ++i)
        for (QWidget* control : pageControls_[i]) control->setVisible(i == page);
}

void Start::Event_Open() {
    // The flag is set before the request goes out, so opening the window again does not repeat it,
    // even when the first request brought no reply.
    if (!Code::UpdateFetched) {
        Code::UpdateFetched = true;
        FetchUpdate->Get(Code::WebSite() + "/corvaniteosx/update.txt?source=CorvaniteOSX-v" + platform::LongVersion());
    }
    db.SetDatabaseFile(Code::fGlobalDB);
    if (!db.Connect()) platform::MsgBox("Can't connect to Corvanite.sdb database file.");
}

void Start::pbSelectFolder_Action() {
    if (ShowProcessFolder) ShowProcessFolder();
}

void Start::pbProcess_Action() {
    if (ShowBatch) ShowBatch();
}

void Start::pbViewTotal_Action() {
    // Counted afresh at each press, so fingerprints committed by a copy or an import since the
    // last press are included.
    platform::RecordSetPtr rs = db.SQLSelect("Select count(*) from FingerPrint");
    if (!rs || rs->Eof()) {
        // No connection or no table: there is no count to show.
        platform::ui().Beep();
        return;
    }
    platform::MsgBox("There are " + platform::Format(static_cast<double>(rs->IdxField(1).IntegerValue()), kCountMask) +
                     " fingerprints in the database.");
}

Start::~Start() {
    // The thread's function holds a plain `this`, so it must not go on once the window is gone.
    if (tSelectDB) tSelectDB->Kill();
}

void Start::pbSelectDB_Action() {
    // Tested before the file dialog opens, so tSelectDB is never replaced while its thread is
    // still at work, which includes the time its closing question waits for an answer.
    if (tSelectDB && tSelectDB->State() != platform::Thread::NotRunning) return;
    platform::FolderItemPtr file = platform::ui().GetOpenFile("Select Database File");
    if (!file) return;
    tSelectDB = std::make_shared<platform::FunctionThread>([this, file] { CheckPrintsFile(file); });
    tSelectDB->Run();
}

// Runs in tSelectDB. The checks go from the cheapest to the count, which reads the whole table,
// and the question comes last. `other` is the only owner of the connection until the hand-over, so
// each early return closes it.
void Start::CheckPrintsFile(const platform::FolderItemPtr& file) {
    if (!file->Exists()) {
        platform::MsgBox(kCantOpen);
        return;
    }
    auto other = std::make_shared<platform::SQLiteDatabase>();
    other->SetDatabaseFile(file);
    // Only a regular file named by the path itself, with a table of fingerprints; the connection's
    // statements give way, so no file can hold the event loop for long, however large or hostile.
    if (!other->ConnectReadOnly() || HasUnsuitablePrints(*other)) {
        platform::MsgBox(kCantOpen);
        return;
    }
    // A null result is how a file without the table shows itself here, as HasUnsuitablePrints lets
    // it pass. An empty table still gives one row holding 0, so the user is then asked about 0
    // fingerprints.
    platform::RecordSetPtr count = other->SQLSelect("Select count(*) from FingerPrint");
    if (!count) {
        platform::MsgBox(file->Name() + " does not have any Fingerprint data.");
        return;
    }
    // Compares the file name alone, not the path, so a file of this name in another folder is
    // turned away as well.
    if (platform::Same(file->Name(), "Corvanite.sdb")) {
        platform::MsgBox("You cannot select Corvanite.sdb. That is the database that fingerprints will be copied INTO.");
        return;
    }
    const int64_t total = count->IdxField(1).IntegerValue();
    count.reset();  // the connection is handed on with no statement open
    const QString question = "There are " + platform::Format(static_cast<double>(total), kCountMask) +
                             " fingerprints in " + file->Name() + ". Continue?";
    if (platform::ui().OkCancel(question, "Corvanite") != platform::Ui::Answer::Ok) return;
    // `total` is the count from before the question; the copy window takes it as the whole against
    // which progress is measured.
    if (ShowCopyInFingerprints) ShowCopyInFingerprints(total, file->AbsolutePath(), std::move(other));
}

void Start::FetchUpdate_PageReceived(const QString& content) {
    const MessageFile notice = MessageFile::Parse(content);
    // Only the one column is read, so that a settings table without it gives no record set.
    platform::RecordSetPtr rs = db.SQLSelect("Select LastUpdateMessageID from Settings");
    // Without a settings row there is no number to compare with, so the notice is dropped and
    // nothing is written.
    if (!rs || rs->Eof()) return;
    const int64_t last = rs->Field("LastUpdateMessageID").IntegerValue();
    // Closes the read before the writer starts: a statement left open on `db` could keep a lock
    // that holds up the commit on the writer's own connection.
    rs.reset();
    // Only a higher number is news: with 7 stored, notice 7 is ignored and notice 8 goes on.
    if (notice.number <= last) return;
    // Saved before the first-run test, so the notice current at first run counts as seen and does
    // not turn up at the next start. The write runs in the background, and "none" makes SaveData
    // skip its return call.
    Code::SaveToDB({"Update Settings Set LastUpdateMessageID=" + platform::CStr(notice.number)}, "none");
    if (Code::FirstRun) return;
    // Has no parent and is not kept here: the window destroys itself when it is closed.
    auto* window = new Message();
    window->URL = notice.url;
    window->SetMessageText(notice.text);
    window->show();
}
