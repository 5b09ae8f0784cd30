// The About box and the old-database notice: their texts, their link labels and their one instance.
#include "About.h"
#include "Code.h"
#include "ConvertDB.h"
#include "ConvertDBMenu.h"
#include "FolderItem.h"
#include "Implicit.h"
#include "ScriptedUi.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>


namespace {

// Sends a mouse event through the window, as the window system would, so Qt picks the receiver
// (the widget under the mouse on press, the widget pressed on release).
void Mouse(QWidget* window, QEvent::Type type, QPoint at) {
    // Qt reports the buttons held after the event, so on a release the left button is no longer
    // among them, though it is still the button that caused the event.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, window->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    // The event goes to the native window handle, which exists only once the window has been
    // shown; Shown() has to come first.
    QApplication::sendEvent(window->windowHandle(), &event);
}

// Presses on `label` and releases at `releaseAt` (window coordinates).
void PressAndRelease(QWidget* window, QLabel* label, QPoint releaseAt) {
    Mouse(window, QEvent::MouseButtonPress, label->mapTo(window, label->rect().center()));
    Mouse(window, QEvent::MouseButtonRelease, releaseAt);
}

template <class W>
void Shown(W* w) {
    w->show();
    // Besides being visible, the window needs its handle, as Mouse() sends its events there.
    ASSERT_TRUE(WaitUntil([&] { return w->isVisible() && w->windowHandle(); }));
}

// The scripted Ui is installed while the fixture is constructed, before SetUp runs, so it is in
// place for whatever a test opens.
struct Notices : ::testing::Test {
    ScriptedUi& ui = ScriptedUi::Install();

    void SetUp() override {
        Code::ResetForTesting();
        // The host must be set before HomePage is put together, because WebSite() is built from
        // it.
        Code::SetMakerHost("maker.test");
        Code::AppName = "Corvanite";
        Code::HomePage = Code::WebSite() + "/corvanite/index.html";
    }
    void TearDown() override {
        // The single instances live on between tests, so each is removed here. Existing() creates
        // nothing, and deleting a null pointer does nothing.
        delete platform::Implicit<About>::Existing();
        delete platform::Implicit<ConvertDB>::Existing();
    }
};

}  // namespace

TEST_F(Notices, AboutShowsItsTextsAndOpensTheHomePageWhereverTheMouseIsReleased) {
    About* w = platform::Implicit<About>::Get();
    Shown(w);
    EXPECT_EQ(w->windowTitle(), "About Corvanite");
    EXPECT_EQ(w->size(), QSize(428, 260));
    EXPECT_EQ(w->stProgramName->text(), "Corvanite");
    EXPECT_EQ(w->stHomePage->text(), "http://maker.test/corvanite/index.html");
    EXPECT_EQ(w->stVersion->text(), "Version: " + platform::LongVersion());
    EXPECT_EQ(w->stHomePage->palette().color(QPalette::WindowText), QColor(10, 26, 255));

    const QPoint onLabel = w->stHomePage->geometry().center();
    const QPoint elsewhere(3, 3);
    const QPoint outsideWindow(-40, 400);
    // Qt delivers the release to the widget that took the press, so all three places must open the
    // page, even the one outside the window.
    for (QPoint release : {onLabel, elsewhere, outsideWindow}) PressAndRelease(w, w->stHomePage, release);
    // A click that begins elsewhere opens nothing.
    Mouse(w, QEvent::MouseButtonPress, elsewhere);
    Mouse(w, QEvent::MouseButtonRelease, onLabel);

    const QString open = "ShowURL: http://maker.test/corvanite/index.html?source=Corvanite";
    // Exactly three entries: the click begun elsewhere, although released on the label, has added
    // none.
    EXPECT_EQ(ui.calls, QStringList({open, open, open}));
}

TEST_F(Notices, ConvertDBLinksToTheUpgradePageUnchanged) {
    ConvertDB* w = platform::Implicit<ConvertDB>::Get();
    Shown(w);
    EXPECT_EQ(w->windowTitle(), "Convert Database");
    EXPECT_EQ(w->stURL->text(), "http://maker.test/corvanite/upgradeosxdb.html");
    EXPECT_EQ(w->stURL->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    auto* bar = w->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->text(), "&File");
    const QMenu* file = ConvertDBMenu::Get().FileMenu;
    EXPECT_EQ(bar->actions()[0], file->menuAction());
    ASSERT_EQ(file->actions().size(), 1);
    EXPECT_EQ(file->actions()[0]->text(), "Exit");
    EXPECT_TRUE(file->actions()[0]->shortcut().isEmpty());
    // The menu bar takes its height on top of the 107 of the contents, and that height depends on
    // the style, so it is asked for.
    EXPECT_EQ(w->size(), QSize(424, 107 + bar->height()));

    // The label's geometry is relative to its parent, which does not start at the window's corner;
    // adding the parent's position gives window coordinates.
    PressAndRelease(w, w->stURL, w->stURL->geometry().center() + w->stURL->parentWidget()->pos());
    PressAndRelease(w, w->stURL, QPoint(-40, 400));
    // Unlike the About box's link, this address gets no "?source=" added.
    const QString open = "ShowURL: http://maker.test/corvanite/upgradeosxdb.html";
    EXPECT_EQ(ui.calls, QStringList({open, open}));
}

TEST_F(Notices, EachIsOneInstanceUntilClosed) {
    auto check = [](auto* first) {
        using W = std::remove_pointer_t<decltype(first)>;
        QPointer<W> kept = first;
        EXPECT_EQ(platform::Implicit<W>::Get(), first);
        Shown(first);
        first->close();
        // Deletion follows close() only when the event loop runs, so the test waits for the
        // pointer to turn null.
        ASSERT_TRUE(WaitUntil([&] { return kept.isNull(); }));
        EXPECT_EQ(platform::Implicit<W>::Existing(), nullptr);
        // Compared with null and not with first, since a new window may be given the address of
        // the deleted one. TearDown removes it.
        EXPECT_NE(platform::Implicit<W>::Get(), nullptr);
    };
    check(platform::Implicit<About>::Get());
    check(platform::Implicit<ConvertDB>::Get());
}
