// The update notice and the maker message, fetched from a test server that stands for the maker's site.
#include "App.h"
#include "Code.h"
#include "GetMessage.h"
#include "HttpSocket.h"
#include "HttpTestServer.h"
#include "Implicit.h"
#include "MenuBar1.h"
#include "Message.h"
#include "ScriptedUi.h"
#include "Start.h"
#include "TestEnv.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QString kUpdate = "/corvaniteosx/update.txt";
const QString kMessage = "/generic_message.txt";

QList<Message*> NoticesShown() {
    QList<Message*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<Message*>(w); notice && notice->isVisible()) shown << notice;
    return shown;
}

GetMessage* MakerWindow() { return platform::Implicit<GetMessage>::Existing(); }

struct WebNotices : ::testing::Test {
    TestAppFolder folder;
    ScriptedUi& ui = ScriptedUi::Install();
    HttpTestServer server;

    void SetUp() override { Code::SetMakerHost(server.Host()); }
    void TearDown() override {
        EndRun();
        platform::HttpSocket::SetTimeout(30s);
    }

    // One run of the program, up to the replies of both start-up requests.
    void Run() {
        EndRun();
        Code::ResetForTesting();
        App::ResetForTesting();
        App::Get().Event_Open();
        ASSERT_TRUE(platform::Implicit<Start>::Existing());
        WaitForReplies();
    }
    void EndRun() {
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Message*>(w) || qobject_cast<GetMessage*>(w) || qobject_cast<Start*>(w)) windows << w;
        for (const QPointer<QWidget>& w : windows) delete w.data();
        WaitForWriters();
    }
    // Until no request is under way (a window that closed itself has no more to wait for).
    void WaitForReplies() {
        ASSERT_TRUE(WaitUntil([] {
            const Start* start = platform::Implicit<Start>::Existing();
            const GetMessage* message = MakerWindow();
            return !(start && start->FetchUpdate->Busy()) && !(message && message->Web->Busy());
        }));
    }
    void WaitForWriters() { ASSERT_TRUE(WaitUntil([] { return platform::LiveThreadCount() == 0; })); }
    // Whether a run starts no writer: none is running at its end, nor has any run meanwhile.
    bool RunStartsNoWriter() {
        WaitForWriters();
        const int64_t resumes = platform::ThreadResumeCount();
        Run();
        return platform::LiveThreadCount() == 0 && platform::ThreadResumeCount() == resumes;
    }

    std::unique_ptr<platform::SQLiteDatabase> Database() {
        auto db = std::make_unique<platform::SQLiteDatabase>();
        db->SetDatabaseFile(platform::GetFolderItem(folder.DbPath()));
        EXPECT_TRUE(db->Connect());
        return db;
    }
    QVariant Setting(const char* column) {
        auto rs = Database()->SQLSelect(QString("Select %1 from Settings").arg(column));
        return rs && !rs->Eof() ? rs->IdxField(1).Value() : QVariant("no row");
    }
    void SetSetting(const char* column, int value) {
        auto db = Database();
        db->SQLExecute(QString("Update Settings Set %1=%2").arg(column).arg(value));
        db->Commit();
    }
    void AskFromMenu() {
        MenuBar1::Get().mGetMessage->trigger();
        WaitForReplies();
    }
    // A run in which the menu has shown message 4, "First.", and recorded its number; the window that shows
    // it, or nothing when it is not shown.
    GetMessage* ShowFirstMessage() {
        App::Get().BindMenuHandlers();
        Run();
        server.Serve(kMessage, "4\rhttp://example.com/\rFirst.");
        AskFromMenu();
        WaitForWriters();
        GetMessage* w = MakerWindow();
        return w && w->isVisible() ? w : nullptr;
    }
};

}  // namespace

TEST_F(WebNotices, FirstRunRecordsBothNumbersAndShowsNothingThenTheNextRunShowsNothingEither) {
    server.Serve(kUpdate, "5\rhttp://example.com/new\rVersion 2 is out.");
    server.Serve(kMessage, "3\rhttp://example.com/news\rHello.");
    App::Get().BindMenuHandlers();
    Run();
    const QString source = "?source=CorvaniteOSX-v" + platform::LongVersion();
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests.contains(kUpdate + source));
    EXPECT_TRUE(server.requests.contains(kMessage + source));
    WaitForWriters();
    EXPECT_EQ(Setting("LastUpdateMessageID").toInt(), 5);
    EXPECT_EQ(Setting("LastMessageID").toInt(), 3);
    EXPECT_TRUE(NoticesShown().isEmpty());
    ASSERT_TRUE(MakerWindow());  // kept hidden for a request from the menu
    EXPECT_FALSE(MakerWindow()->isVisible());

    // The menu item shows the recorded message in that same window.
    GetMessage* hidden = MakerWindow();
    AskFromMenu();
    EXPECT_EQ(MakerWindow(), hidden);
    EXPECT_TRUE(hidden->isVisible());
    EXPECT_EQ(hidden->MessageText(), "Hello.");
    EXPECT_TRUE(hidden->pbGo->isEnabled());

    EXPECT_TRUE(RunStartsNoWriter());  // the second run: nothing new
    EXPECT_TRUE(NoticesShown().isEmpty());
    EXPECT_TRUE(WaitUntil([] { return !MakerWindow(); }));  // closed unseen
    EXPECT_TRUE(ui.calls.isEmpty());

    SetSetting("LastMessageID", 9);  // a lower message than the one taken
    Run();
    EXPECT_EQ(platform::LiveThreadCount(), 0);
    EXPECT_TRUE(WaitUntil([] { return !MakerWindow(); }));
    EXPECT_EQ(Setting("LastMessageID").toInt(), 9);
}

TEST_F(WebNotices, ANewerNoticeIsRecordedAndShownOnceAndAnOlderOneIsIgnored) {
    server.Serve(kUpdate, "1\nhttp://example.com/v2\nVersion 2\nis out.\n");
    Run();  // the first run
    WaitForWriters();
    SetSetting("LastUpdateMessageID", 0);
    {
        // A new database holds NULL, which counts as 0.
        auto db = Database();
        db->SQLExecute("Update Settings Set LastUpdateMessageID=NULL");
        db->Commit();
    }
    Run();
    ASSERT_EQ(NoticesShown().size(), 1);
    Message* notice = NoticesShown().first();
    EXPECT_EQ(notice->windowTitle(), "Message From Vantorel");
    EXPECT_EQ(notice->URL, "http://example.com/v2");
    EXPECT_EQ(notice->MessageText(), "Version 2\nis out.\n");
    WaitForWriters();
    EXPECT_EQ(Setting("LastUpdateMessageID").toInt(), 1);

    EXPECT_TRUE(RunStartsNoWriter());  // the same notice again
    EXPECT_TRUE(NoticesShown().isEmpty());

    SetSetting("LastUpdateMessageID", 7);  // the maker went back to an older notice
    Run();
    EXPECT_TRUE(NoticesShown().isEmpty());
    WaitForWriters();
    EXPECT_EQ(Setting("LastUpdateMessageID").toInt(), 7);
}

TEST_F(WebNotices, ANoticeIsDroppedWhenTheSettingsCannotBeRead) {
    CreateProgramDatabase(folder);
    Code::FirstRun = false;
    Code::UpdateFetched = true;  // no request of its own
    Start* start = platform::Implicit<Start>::Get();
    {
        auto db = Database();
        db->SQLExecute("ALTER TABLE Settings DROP COLUMN LastUpdateMessageID");
        db->Commit();
    }
    start->FetchUpdate_PageReceived("9\rhttp://example.com/\rText");
    EXPECT_TRUE(NoticesShown().isEmpty());
    EXPECT_EQ(platform::LiveThreadCount(), 0);
}

TEST_F(WebNotices, TheNoticeWindowFollowsItsLayout) {
    Message notice;
    notice.show();
    ASSERT_TRUE(WaitUntil([&] { return notice.isVisible(); }));
    EXPECT_TRUE(notice.pbGo->font().bold());
    EXPECT_EQ(notice.efMessage->geometry(), QRect(20, 20, 348, 156));
    EXPECT_EQ(notice.pbGo->geometry(), QRect(154, 190, 80, 28));
    EXPECT_FALSE(notice.efMessage->isReadOnly());

    // The shared menu bar, whose Edit items act on the focused text field.
    auto* bar = notice.findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    QStringList menus;
    for (QAction* menu : bar->actions()) menus << menu->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "Help"}));
    QApplication::setActiveWindow(&notice);
    notice.efMessage->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == notice.efMessage; }));
    notice.SetMessageText("alpha beta");
    notice.efMessage->selectAll();
    MenuBar1::Get().EditCut->trigger();
    EXPECT_EQ(notice.MessageText(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha beta");

    // Resized, the field grows with the window and the button keeps to the bottom.
    notice.resize(notice.width() + 100, notice.height() + 50);
    ASSERT_TRUE(WaitUntil([&] { return notice.efMessage->width() == 448; }));
    EXPECT_EQ(notice.efMessage->height(), 206);
    EXPECT_EQ(notice.pbGo->geometry(), QRect(154, 240, 80, 28));
}

TEST_F(WebNotices, GoOpensOnlyWebAddresses) {
    Code::AppName = "Corvanite";
    const std::pair<QString, QString> cases[] = {
        {"http://example.com/page.html", "ShowURL: http://example.com/page.html?source=Corvanite"},
        {"HTTPS://example.com/a?b=c", "ShowURL: HTTPS://example.com/a?b=c?source=Corvanite"},
        {"", "Beep"},  // a CR LF notice has no address
        {"file:///etc/passwd", "Beep"},
        {"/usr/bin/xterm", "Beep"},
        {"javascript:alert(1)", "Beep"},
        {"http://", "Beep"},
        {"http://exa mple.com/", "Beep"},
        {"x-scheme-handler://run", "Beep"},
    };
    Message notice;
    for (const auto& [url, expected] : cases) {
        ui.calls.clear();
        notice.URL = url;
        notice.pbGo->click();
        EXPECT_EQ(ui.calls, QStringList({expected})) << url.toStdString();
    }
}

TEST_F(WebNotices, TheContextualMenuActsOnTheTextField) {
    Message notice;
    notice.show();
    ASSERT_TRUE(WaitUntil([&] { return notice.isVisible(); }));
    QWidget* area = notice.efMessage->viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, {5, 5}, area->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(area, &click);
    EXPECT_EQ(notice.ActiveControl, notice.efMessage);
    ASSERT_TRUE(WaitUntil([&] { return notice.cmEdit->isVisible(); }));
    QStringList rows;
    for (QAction* row : notice.cmEdit->actions()) rows << (row->isSeparator() ? "-" : row->text());
    EXPECT_EQ(rows, QStringList({"Cut", "Copy", "Paste", "Clear", "-", "Cancel"}));
    notice.cmEdit->close();

    const auto choose = [&](const char* row) {
        for (QAction* action : notice.cmEdit->actions())
            if (action->text() == row) action->trigger();
    };
    notice.SetMessageText("one two three");
    QTextCursor cursor = notice.efMessage->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    notice.efMessage->setTextCursor(cursor);
    choose("Copy");
    EXPECT_EQ(QApplication::clipboard()->text(), "one");
    choose("Cut");
    EXPECT_EQ(notice.MessageText(), " two three");
    notice.efMessage->moveCursor(QTextCursor::End);
    choose("Paste");
    EXPECT_EQ(notice.MessageText(), " two threeone");
    choose("Cancel");
    notice.efMessage->selectAll();
    choose("Clear");
    EXPECT_EQ(notice.MessageText(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "one");  // Clear leaves the clipboard alone
}

TEST_F(WebNotices, ANewMessageIsShownAndTheMenuShowsAnyNumber) {
    server.Serve(kMessage, "3\r\nhttp://example.com/news\r\nHello.");
    App::Get().BindMenuHandlers();
    Run();  // the first run records 3
    WaitForWriters();
    SetSetting("LastMessageID", 0);
    Run();
    GetMessage* w = MakerWindow();
    ASSERT_TRUE(w && w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Message From Vantorel");
    EXPECT_EQ(w->MessageText(), "http://example.com/news\n\nHello.");  // CR LF: the address line is text
    EXPECT_EQ(w->URL, "");
    EXPECT_TRUE(w->pbGo->isEnabled());
    EXPECT_EQ(w->focusWidget(), w->pbGo);
    EXPECT_EQ(w->efMessage->geometry(), QRect(20, 20, 353, 145));
    EXPECT_EQ(w->pbClose->geometry(), QRect(20, 177, 80, 28));
    EXPECT_EQ(w->pbGo->geometry(), QRect(293, 177, 80, 28));
    EXPECT_EQ(w->StaticText1->geometry(), QRect(21, 219, 352, 26));
    EXPECT_FALSE(w->pbGo->font().bold());
    EXPECT_EQ(w->StaticText1->text(),
              "You can re-open this window at any time by going onto the Help menu and then to \"Get Message From "
              "Vantorel.\"");
    WaitForWriters();
    EXPECT_EQ(Setting("LastMessageID").toInt(), 3);
    w->pbGo->click();
    EXPECT_EQ(ui.calls, QStringList({"Beep"}));  // no address to open

    // The menu takes the current message again, and a lower one, and a page that has no number.
    SetSetting("LastMessageID", 99);
    AskFromMenu();
    WaitForWriters();
    EXPECT_EQ(Setting("LastMessageID").toInt(), 3);
    server.Serve(kMessage, "1\rhttp://example.com/old\rOlder.");
    AskFromMenu();
    EXPECT_EQ(MakerWindow()->MessageText(), "Older.");
    EXPECT_EQ(Code::VantorelMessageID, 1);
    server.Serve(kMessage, "<html>Service Unavailable</html>", 503);
    AskFromMenu();
    EXPECT_TRUE(MakerWindow()->isVisible());
    EXPECT_EQ(Code::VantorelMessageID, 0);
    WaitForWriters();
    EXPECT_EQ(Setting("LastMessageID").toInt(), 0);

    w->pbClose->click();
    EXPECT_TRUE(WaitUntil([] { return !MakerWindow(); }));
}

TEST_F(WebNotices, ProgressCountsFollowTheShownTextUntilTheNewMessageReplacesIt) {
    server.Serve(kMessage, "4\rhttp://example.com/\rFirst.");
    App::Get().BindMenuHandlers();
    Run();
    AskFromMenu();
    GetMessage* w = MakerWindow();
    ASSERT_TRUE(w && w->isVisible());
    EXPECT_EQ(w->MessageText(), "First.");

    server.Hold(kMessage, "5\rhttp://example.com/\rSecond.", 4);
    MenuBar1::Get().mGetMessage->trigger();
    ASSERT_TRUE(WaitUntil([&] { return w->MessageText() == "First.4"; }));
    server.Release();
    WaitForReplies();
    EXPECT_EQ(w->MessageText(), "Second.");

    // A reply that comes in many small parts: the counts stop where a notice's text would be cut.
    for (qint64 received = 1; received <= 2000; ++received) w->Web_ReceiveProgress(received);
    EXPECT_TRUE(w->MessageText().startsWith("Second.12345678910"));
    EXPECT_LT(w->MessageText().size(), MessageWindow::kShownCharacters + 8);
}

TEST_F(WebNotices, ARequestThatFailsLeavesNoTrace) {
    App::Get().BindMenuHandlers();
    Run();  // the first run
    WaitForWriters();
    SetSetting("LastMessageID", 2);
    platform::HttpSocket::SetTimeout(300ms);

    server.NeverAnswer(kMessage);
    server.NeverAnswer(kUpdate);
    Run();
    EXPECT_TRUE(WaitUntil([&] { return server.closedByClient == 2; }));  // both requests gave up
    ASSERT_TRUE(MakerWindow());
    EXPECT_FALSE(MakerWindow()->isVisible());

    const QByteArray big = "9\rhttp://example.com/\r" + QByteArray(3 << 20, 'x');
    const std::pair<const char*, std::function<void()>> failures[] = {
        {"several megabytes", [&] { server.Serve(kMessage, big); }},
        {"several megabytes of unknown length", [&] { server.Serve(kMessage, big, 200, false); }},
        {"a redirect loop", [&] { server.Redirect(kMessage, kMessage); }},
        {"a redirect to a local file", [&] { server.Redirect(kMessage, "file:///etc/hostname"); }},
        {"no answer", [&] { server.NeverAnswer(kMessage); }},
        {"a server that is down", [&] { server.Stop(); }},
    };
    for (const auto& [name, failure] : failures) {
        failure();
        AskFromMenu();
        EXPECT_FALSE(MakerWindow()->isVisible()) << name;
        EXPECT_EQ(platform::LiveThreadCount(), 0) << name;
    }
    EXPECT_EQ(Setting("LastMessageID").toInt(), 2);

    // The menu still works once the server answers.
    ASSERT_TRUE(server.Restart());
    server.Serve(kMessage, "9\rhttp://example.com/\rBack.");
    AskFromMenu();
    EXPECT_TRUE(MakerWindow()->isVisible());
    EXPECT_EQ(MakerWindow()->MessageText(), "Back.");
}

namespace {

QByteArray Gzip(const QByteArray& plain) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray coded(qsizetype(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(coded.data());
    stream.avail_out = uInt(coded.size());
    deflate(&stream, Z_FINISH);
    coded.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return coded;
}

QByteArray Length(qsizetype bytes) { return "Content-Length: " + QByteArray::number(bytes) + "\r\n"; }

// `data` in one chunk, then the last chunk.
QByteArray Chunked(const QByteArray& data) {
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n0\r\n\r\n";
}

// A header line of `bytes` bytes.
QByteArray Filler(qsizetype bytes) { return "X-Filler: " + QByteArray(bytes - 12, 'a') + "\r\n"; }

}  // namespace

// Only a reply that arrived whole and decoded is a page: anything else is a failed request, which leaves
// the shown message, its number and the window's text as they were.
TEST_F(WebNotices, AReplyThatIsCutShortOrCannotBeDecodedIsAFailedRequest) {
    GetMessage* w = ShowFirstMessage();
    ASSERT_TRUE(w);

    const QByteArray message = "5\rhttp://example.com/\rSecond.";
    const QByteArray coded = Gzip(message);
    const QByteArray bomb = Gzip(QByteArray(64 << 20, '5'));
    const QByteArray overCap = Gzip(message + QByteArray(platform::HttpSocket::kMaxReply + 1 - message.size(), '.'));
    QByteArray badCheck = coded;
    badCheck[badCheck.size() - 6] = char(badCheck[badCheck.size() - 6] ^ 0x55);  // in the CRC of the data
    using Ending = HttpTestServer::Ending;
    const qsizetype cap = platform::HttpSocket::kMaxReply;
    const struct {
        const char* name;
        QByteArray headers;
        QByteArray body;
        QList<qsizetype> cuts = {};  // the reply goes in parts, each once the one before has been read
        Ending ending = Ending::Close;
    } failures[] = {
        {"a false gzip header", "Content-Encoding: gzip\r\n" + Length(message.size()), message},
        {"a body shorter than its length", Length(message.size() + 100), message},
        {"a gzip body shorter than its length", "Content-Encoding: gzip\r\n" + Length(coded.size()), coded.left(coded.size() - 4)},
        {"a gzip body without its end", "Content-Encoding: gzip\r\n", coded.left(coded.size() - 4)},
        {"a gzip body whose check fails", "Content-Encoding: gzip\r\n" + Length(badCheck.size()), badCheck},
        {"a gzip body over the cap once decoded", "Content-Encoding: gzip\r\n" + Length(overCap.size()), overCap},
        {"a gzip bomb", "Content-Encoding: gzip\r\n" + Length(bomb.size()), bomb},
        {"a gzip bomb cut off", "Content-Encoding: gzip\r\n" + Length(bomb.size()), bomb.left(bomb.size() / 2)},
        {"a coding that was not asked for", "Content-Encoding: br\r\n" + Length(message.size()), message},
        {"gzip as a transfer coding", "Transfer-Encoding: gzip, chunked\r\n", Chunked(coded)},
        {"gzip as a transfer coding of its own line", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
         Chunked(coded)},
        {"a body of unknown length cut by a reset", "", message, {}, Ending::Reset},
        {"a head over the cap that ends after a pause", Filler(cap - 1000) + Filler(10'000), message, {cap - 4096}},
        {"a head that fills the cap and goes on", Filler(2 * cap - 8192) + Length(message.size()), message, {cap}},
    };
    for (const auto& failure : failures) {
        server.ServeAsIs(kMessage, failure.headers, failure.body, failure.cuts, failure.ending);
        AskFromMenu();
        EXPECT_TRUE(w->isVisible()) << failure.name;
        EXPECT_EQ(w->MessageText(), "First.") << failure.name;
        EXPECT_EQ(Code::VantorelMessageID, 4) << failure.name;
        EXPECT_EQ(platform::LiveThreadCount(), 0) << failure.name;  // nothing recorded
    }
    EXPECT_EQ(Setting("LastMessageID").toInt(), 4);

    // A body of unknown length is whole at an orderly close, also one that comes after a pause.
    server.ServeAsIs(kMessage, "", "6\rhttp://example.com/\rThird.", {10});
    AskFromMenu();
    EXPECT_EQ(w->MessageText(), "Third.");
    EXPECT_EQ(Code::VantorelMessageID, 6);

    // A gzip-coded reply that is whole is decoded.
    server.ServeAsIs(kMessage, "Content-Encoding: gzip\r\n" + Length(coded.size()), coded);
    AskFromMenu();
    EXPECT_EQ(w->MessageText(), "Second.");
    EXPECT_EQ(Code::VantorelMessageID, 5);
}

TEST_F(WebNotices, RedirectsAreFollowedAndAReplyThatIsNotTextIsTakenAsIs) {
    App::Get().BindMenuHandlers();
    Run();
    server.Redirect(kMessage, "/moved.txt");
    server.Serve("/moved.txt", "6\rhttp://example.com/\rMoved.");
    AskFromMenu();
    EXPECT_EQ(MakerWindow()->MessageText(), "Moved.");
    EXPECT_EQ(Code::VantorelMessageID, 6);

    // A redirect status without a Location is a reply like any other; a 304 has no body, whatever follows.
    server.Serve(kMessage, "8\rhttp://example.com/\rStays.", 300);
    AskFromMenu();
    EXPECT_EQ(MakerWindow()->MessageText(), "Stays.");
    EXPECT_EQ(Code::VantorelMessageID, 8);
    server.Serve(kMessage, "9\rhttp://example.com/\rNot a body.", 304);
    AskFromMenu();
    EXPECT_EQ(MakerWindow()->MessageText(), "");
    EXPECT_EQ(Code::VantorelMessageID, 0);

    QByteArray binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 7);
    server.Serve(kMessage, binary);
    AskFromMenu();
    EXPECT_TRUE(MakerWindow()->isVisible());
    EXPECT_EQ(Code::VantorelMessageID, 0);

    server.Serve(kMessage, "7\rhttp://example.com/\rCaf\xe9 cr\xe8me");  // Latin-1, not UTF-8
    AskFromMenu();
    EXPECT_EQ(MakerWindow()->MessageText(), QString::fromLatin1("Caf\xe9 cr\xe8me"));
}

TEST_F(WebNotices, TheMessageWindowReportsAConnectionFailureAndStillFetches) {
    CreateProgramDatabase(folder);
    const platform::FolderItemPtr database = Code::fGlobalDB;
    Code::fGlobalDB = platform::GetFolderItem(folder.Path() + "/missing/Corvanite.sdb");
    server.Serve(kMessage, "2\rhttp://example.com/\rHi.");
    GetMessage* w = platform::Implicit<GetMessage>::Get();
    Code::fGlobalDB = database;  // for the writer that records the number
    EXPECT_EQ(ui.messages, QStringList({"Can't connect to Corvanite.sdb database file."}));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->MessageText(), "Retrieving message from Vantorel...\n\n");
    EXPECT_FALSE(w->pbGo->isEnabled());
    w->GetMsgAgain = true;
    w->Web->Get(Code::WebSite() + kMessage);
    WaitForReplies();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->MessageText(), "Hi.");
}

namespace {

// The most processor time that this thread spends between two turns of its event loop, from its making
// until Ms(): a zero-interval timer fires once a turn. Counted in the thread's own processor time, so
// that other programs on a busy machine do not count.
class LongestTurn {
public:
    LongestTurn() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
        timer_.start();
    }
    double Ms() {
        Turn();
        return double(longest_) / 1e6;
    }

private:
    static qint64 Now() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    void Turn() {
        const qint64 now = Now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    qint64 last_ = Now();
    qint64 longest_ = 0;
};

}  // namespace

// A message over the size cap is a failed request; one within it is shown cut to a length that lays out
// at once. Lines (CR or LF only) cost the layout as much as characters do.
TEST_F(WebNotices, ALongMessageIsAFailedRequestOrIsShownCutWithoutHoldingUpTheWindow) {
    GetMessage* w = ShowFirstMessage();
    ASSERT_TRUE(w);

    const QByteArray head = "5\rhttp://example.com/\r";
    const std::pair<const char*, char> shapes[] = {{"one line", 'x'}, {"CRs", '\r'}, {"LFs", '\n'}};
    for (const auto& [shape, filler] : shapes) {
        const auto reply = [&](qsizetype size) { return head + QByteArray(size - head.size(), filler); };
        // Made before the turns and the memory are counted: filling a megabyte of fresh pages is this test's
        // work, and on a loaded machine it alone can take longer than a turn may.
        const QByteArray overCap[] = {reply(platform::HttpSocket::kMaxReply + 1), reply(1'000'000)};
        const QByteArray longest = reply(platform::HttpSocket::kMaxReply);
        const long peakBefore = PeakResidentBytes();
        LongestTurn turn;
        for (const QByteArray& body : overCap) {
            const QString before = w->MessageText();
            server.Serve(kMessage, body);
            AskFromMenu();
            EXPECT_TRUE(w->MessageText() == before) << shape << " of " << body.size() << " bytes";
            EXPECT_EQ(Code::VantorelMessageID, 4) << shape;
            EXPECT_EQ(platform::LiveThreadCount(), 0) << shape;  // nothing recorded
        }
        server.Serve(kMessage, longest);
        AskFromMenu();
        w->grab();  // laid out and painted as on the screen
        EXPECT_LT(turn.Ms(), 50) << shape;
        EXPECT_LT(PeakResidentBytes() - peakBefore, 50L << 20) << shape;
        const QString full = QString::fromLatin1(longest.mid(head.size())).replace('\r', '\n');
        const QString shown = w->MessageText();
        EXPECT_FALSE(shown.isEmpty()) << shape;
        EXPECT_LE(shown.size(), MessageWindow::kShownCharacters) << shape;
        EXPECT_TRUE(full.startsWith(shown)) << shape;
        EXPECT_EQ(Code::VantorelMessageID, 5) << shape;
        Code::VantorelMessageID = 4;
        WaitForWriters();
    }
}

// A reply that never ends is ended once it passes the size cap, before it takes much memory.
TEST_F(WebNotices, AnEndlessReplyIsAFailedRequestThatTakesLittleMemory) {
    App::Get().BindMenuHandlers();
    Run();
    const QByteArray data(64 << 10, 'x');
    const QByteArray chunk = QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const struct {
        const char* name;
        QByteArray head, piece;
    } replies[] = {
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n4\r\n9\rx\r\r\n", chunk},
        {"of unknown length", ok + "\r\n9\rx\r", data},
        {"gzip-coded", ok + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", chunk},
    };
    const long peakBefore = PeakResidentBytes();
    for (const auto& endless : replies) {
        EndlessServer sender(endless.head, endless.piece);
        Code::MessageFileURL = "http://" + sender.Host() + kMessage;
        AskFromMenu();
        EXPECT_LT(PeakResidentBytes() - peakBefore, 20L << 20) << endless.name;
        sender.Stop();  // a send that the client has already read may not be counted before
        EXPECT_GT(sender.Sent(), platform::HttpSocket::kMaxReply) << endless.name;
        EXPECT_FALSE(MakerWindow()->isVisible()) << endless.name;
        EXPECT_EQ(platform::LiveThreadCount(), 0) << endless.name;  // nothing recorded
    }
}

// A server that sends header lines without end: each request is dropped once the head passes the size
// cap, long before its time-out, and neither closing the windows nor the end of the network waits.
TEST_F(WebNotices, AnEndlessHeadIsAFailedRequestAndNothingWaitsForIt) {
    const QByteArray line = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
    EndlessServer endless("HTTP/1.1 200 OK\r\n", line);
    Code::SetMakerHost(endless.Host());
    platform::HttpSocket::SetTimeout(1h);  // longer than any wait of the test
    Run();  // both requests fail
    EXPECT_EQ(Setting("LastMessageID").toInt(), 0);

    // Waiting for the requests would take the hour: the bounds leave room for a paused machine.
    QElapsedTimer clock;
    clock.start();
    EndRun();
    EXPECT_LT(clock.elapsed(), 20'000);
    EXPECT_TRUE(WaitUntil([] { return platform::HttpSocket::EndNetwork(); }, 20'000));
}
