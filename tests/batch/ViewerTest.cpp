// The picture viewer: fitting, remembered geometry per mode, the decoders chosen by the extension, and
// decoding that never holds up the event loop.
#include "Code.h"
#include "ManyScanJpeg.h"
#include "ScriptedUi.h"
#include "StoredGeometry.h"
#include "TestEnv.h"
#include "TestPictures.h"
#include "Thread.h"
#include "Viewer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives each test a program database of its own and a folder for its pictures. The static helpers
// open a fresh connection per call, so they see what the viewers have committed and hold nothing
// open between calls.
struct ViewerTest : ::testing::Test {
    TestAppFolder app;
    ScriptedUi* ui = nullptr;
    QTemporaryDir files;

    void SetUp() override {
        ui = &ScriptedUi::Install();
        CreateProgramDatabase(app);
        // Counts the geometry writes of each mode.
        Execute("Create Table Writes (Mode varchar)");
        // SQLite fires such a trigger whenever an Update names the column, even if the value stays
        // the same, so writes are counted rather than changes. A test's own Update of ViewerTop
        // counts too.
        Execute("Create Trigger OriginalWritten After Update Of ViewerTop On Settings "
                "Begin Insert Into Writes Values ('Original'); End");
        Execute("Create Trigger MatchWritten After Update Of ViewerMatchTop On Settings "
                "Begin Insert Into Writes Values ('Match'); End");
    }
    void TearDown() override {
        // Closing a viewer can start a settings write, so the windows are closed first and the
        // threads waited for, while the database folder still exists; the members are destroyed
        // only after TearDown.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        WaitUntil([] { return platform::LiveThreadCount() == 0; });
        std::filesystem::remove_all(QFile::encodeName(files.path()).toStdString());  // names Qt cannot remove
    }

    // The database must exist already, so SetUp creates it before the first call. An SQL error
    // stops the helper before the commit; a failed ASSERT leaves this function only, not the test
    // that called it.
    static void Execute(const QString& sql) {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        ASSERT_TRUE(db.Connect());
        db.SQLExecute(sql);
        ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
        db.Commit();
    }
    // Joins the first row's values with commas in the order the columns are named: "ViewerTop,
    // ViewerLeft" may give "120,-20". The result is "?" without a connection and empty without a
    // row. IdxField counts from 1.
    static QString Settings(const QString& columns) {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        if (!db.Connect()) return "?";
        auto rs = db.SQLSelect("Select " + columns + " from Settings");
        QStringList values;
        for (int i = 1; rs && !rs->Eof() && i <= rs->FieldCount(); ++i) values << rs->IdxField(i).StringValue();
        return values.join(",");
    }
    // A failure gives -1, which can't be mistaken for the 0 of a mode that was never written.
    static int Writes(const QString& mode) {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        if (!db.Connect()) return -1;
        auto rs = db.SQLSelect(platform::SqlStatement("Select Count(*) from Writes where Mode=?", {mode}));
        return rs && !rs->Eof() ? int(rs->IdxField(1).IntegerValue()) : -1;
    }
    // Tests ask for this along with a count or a null pointer, so that no write still under way
    // can change what they read next.
    static bool Settled() { return platform::LiveThreadCount() == 0; }

    // A viewer opened as the batch window opens one.
    static Viewer* Open(const QString& path, const QString& ext, const QString& mode = "Original") {
        // Nobody here deletes the viewer; it goes away after close(), which is why tests that
        // outlive one hold it in a QPointer. The fields are filled before Init and LoadFile, since
        // the mode decides which geometry is read and the extension which decoder is used.
        auto* v = new Viewer();
        v->TheFilename = path.section('/', -1);
        v->ThePath = path;
        v->TheExt = ext;
        v->MatchMode = mode;
        v->Init();
        v->LoadFile();
        v->show();
        return v;
    }
    // The same, once the picture has been decoded (or has failed to).
    static Viewer* Shown(const QString& path, const QString& ext) {
        Viewer* v = Open(path, ext);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(WaitUntil([v] { return !v->Decoding(); }));
        return v;
    }

    // Works in bytes from end to end, so a name that is not valid UTF-8 reaches the disk
    // unchanged. The native path is returned; Title() turns it into the text the viewer shows.
    QByteArray Place(const QByteArray& name, const QByteArray& content) const {
        const QByteArray path = QFile::encodeName(files.path()) + "/" + name;
        WriteFile(path, content);
        return path;
    }
};

QImage Solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(color);
    return image;
}

// A GIF of `picture` (of at most 256 colours), written with giflib.
QByteArray GifOf(const QImage& picture) {
    // Indexed8 stores one byte per pixel, the palette index, which is the row layout giflib takes;
    // the rows can be handed over without copying.
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8);
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &bytes,
        [](GifFileType* g, const GifByteType* data, int n) {
            // giflib hands back the pointer given to EGifOpen as UserData, here the byte array.
            // Returning n reports that the whole piece was written; a smaller number would count
            // as a failed write.
            static_cast<QByteArray*>(g->UserData)->append(reinterpret_cast<const char*>(data), n);
            return n;
        },
        &error);
    // giflib accepts only colour maps whose size is a power of two, so the map has the full 256
    // entries and those beyond the picture's own colours stay black.
    std::vector<GifColorType> colors(256);
    for (int i = 0; i < indexed.colorCount(); ++i) {
        const QRgb color = indexed.color(i);
        colors[size_t(i)] = {GifByteType(qRed(color)), GifByteType(qGreen(color)), GifByteType(qBlue(color))};
    }
    ColorMapObject* map = GifMakeMapObject(int(colors.size()), colors.data());
    EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map);
    // Without a local map the image uses the screen's map, which was given in the call before; the
    // screen descriptor has to come first in any case.
    EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr);
    for (int y = 0; y < indexed.height(); ++y) {
        EGifPutLine(gif, const_cast<GifPixelType*>(indexed.constScanLine(y)), indexed.width());
    }
    // Closing writes the end of the file through the callback and frees gif, so bytes is complete
    // only after this. The map made above is still the caller's to free.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

// The limits leave room for the small colour shifts of JPEG. Grey means that the channels lie
// close together, at any brightness: (128, 130, 127) is grey, and so are black and white. Pure
// green is "other".
std::string Hue(QRgb pixel) {
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (r > 200 && g < 60 && b < 60) return "red";
    if (b > 200 && r < 60 && g < 60) return "blue";
    return std::abs(r - g) < 20 && std::abs(g - b) < 20 ? "grey" : "other";
}

// Goes through the same FolderItem conversion as the paths handed to the viewers, so names that
// are not UTF-8 can be compared too.
QString Title(const QByteArray& nativePath) { return platform::FolderItem(nativePath).AbsolutePath(); }

}  // namespace

TEST(ViewerFit, PlacesEveryPictureByItsCase) {
    // The drawn rectangle is x, y, width, height. A picture of 100 x 50 on 320 x 300 keeps its
    // size and starts at (320 - 100) / 2 = 110 and (300 - 50) / 2 = 125. One of 1000 x 200 gets
    // the canvas width less 10, so 310, then the height 310 x 0.2 = 62 and the top (300 - 62) / 2
    // = 119.
    struct Case {
        QSize canvas, picture;
        QRect drawn;
    } cases[] = {
        {{320, 300}, {100, 50}, {110, 125, 100, 50}},   // smaller: natural size, centred
        {{320, 300}, {101, 51}, {109, 124, 101, 51}},   // halves lose their fraction
        {{320, 300}, {319, 299}, {0, 0, 319, 299}},
        {{320, 300}, {320, 300}, {5, 5, 309, 290}},     // the canvas's own size is too tall
        {{320, 300}, {319, 300}, {6, 5, 308, 290}},     // too tall
        {{320, 300}, {320, 299}, {5, 5, 310, 289}},     // too wide
        {{320, 300}, {1000, 200}, {5, 119, 310, 62}},
        {{320, 300}, {640, 480}, {5, 34, 310, 232}},    // both larger, fitted by width
        {{320, 300}, {480, 640}, {51, 5, 217, 290}},    // refitted by height
        {{320, 300}, {330, 320}, {5, 0, 310, 300}},     // a height equal to the canvas's stands
        {{320, 300}, {102, 348}, {118, 5, 84, 290}},    // 290 x r falls just below 85
        {{64, 64}, {100, 100}, {5, 5, 54, 54}},
        {{64, 64}, {50, 50}, {7, 7, 50, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Viewer::FitPicture(c.canvas, c.picture), c.drawn) << c.picture.width() << "x" << c.picture.height();
    }
}

TEST_F(ViewerTest, PaintsThePictureInItsPlaceOverTheWholeWindow) {
    const QByteArray small = Place("small.jpg", Encoded(Solid({100, 50}, Qt::red), "jpeg"));
    const QByteArray large = Place("large.jpg", Encoded(Solid({1280, 960}, Qt::blue), "jpeg"));
    // Makes the canvas 320 x 300, the size used in the table of ViewerFit, so the pixels below can
    // be taken from its rectangles.
    Execute("Update Settings Set ViewerTop=50, ViewerLeft=50, ViewerHeight=300, ViewerWidth=320");
    Viewer* v = Shown(small, "jpg");
    EXPECT_EQ(v->cPicture->geometry(), QRect(0, 0, 320, 300));
    QImage shown = v->cPicture->grab().toImage();
    EXPECT_EQ(Hue(shown.pixel(160, 150)), "red");
    EXPECT_EQ(Hue(shown.pixel(105, 150)), "grey");  // just left of the picture
    v->close();

    v = Shown(large, "jpeg");
    ASSERT_TRUE(v->TheImage);
    // The picture is held at its full size; only the drawing is scaled down.
    EXPECT_EQ(v->TheImage->Width(), 1280);
    shown = v->cPicture->grab().toImage();
    EXPECT_EQ(Hue(shown.pixel(7, 40)), "blue");  // drawn into (5, 34, 310, 232)
    EXPECT_EQ(Hue(shown.pixel(160, 30)), "grey");
    // The rectangle's last column is 5 + 310 - 1 = 314 and its last row 34 + 232 - 1 = 265, so
    // this pixel lies just inside the lower right corner, and row 268 just below the picture.
    EXPECT_EQ(Hue(shown.pixel(312, 264)), "blue");
    EXPECT_EQ(Hue(shown.pixel(160, 268)), "grey");
}

TEST_F(ViewerTest, EachModeReadsAndWritesOnlyItsOwnGeometry) {
    // Each value tries one of the viewer's rules for small values: a top of 0, a left of 0 against
    // one of -20, and sizes below 64.
    Execute("Update Settings Set ViewerTop=0, ViewerLeft=0, ViewerHeight=10, ViewerWidth=0, "
            "ViewerMatchTop=1, ViewerMatchLeft=-20, ViewerMatchHeight=400, ViewerMatchWidth=500");
    // The Update above has set off both triggers; from here on only the viewers' own writes count.
    Execute("Delete from Writes");
    QPointer<Viewer> original = Open("/nowhere/a.jpg", "jpg");
    QPointer<Viewer> match = Open("/nowhere/b.jpg", "jpg", "Match");
    // The top of 0 became 100 and both sizes were raised to 64, while a left of 0 stands. In the
    // other viewer a top of 1 stands and the left of -20 became 100.
    EXPECT_EQ(original->geometry(), QRect(0, 100, 64, 64));
    EXPECT_EQ(match->geometry(), QRect(100, 1, 500, 400));
    EXPECT_EQ(match->cPicture->geometry(), QRect(0, 0, 500, 400));

    original->setGeometry(-20, 120, 300, 200);
    original->close();
    match->setGeometry(10, 0, 200, 200);  // at the top edge: nothing is written, not even on close
    match->close();
    ASSERT_TRUE(WaitUntil([&] { return !original && !match && Settled(); }));
    // The left is saved as it was, -20; the rule that turns it into 100 works on reading, as the
    // next viewer shows.
    EXPECT_EQ(Settings("ViewerTop, ViewerLeft, ViewerHeight, ViewerWidth"), "120,-20,200,300");
    // Still the values set at the start: the left of 100 that the viewer really opened with was
    // not written back.
    EXPECT_EQ(Settings("ViewerMatchTop, ViewerMatchLeft, ViewerMatchHeight, ViewerMatchWidth"), "1,-20,400,500");
    EXPECT_EQ(Writes("Original"), 1);  // the close, not the move just before it
    EXPECT_EQ(Writes("Match"), 0);

    Viewer* next = Open("/nowhere/c.jpg", "jpg");
    EXPECT_EQ(next->geometry(), QRect(100, 120, 300, 200));
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(ViewerTest, AStoredGeometryIsFittedToTheScreenAfterTheRulesForSmallValues) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(area.width() >= 500 && area.height() >= 400) << testing::PrintToString(area);
    const int l = area.left(), t = area.top(), r = area.right(), b = area.bottom();
    // The viewer's own rules come before the fitting: with a far negative left, a top of 0 and a
    // size of 10 x 10, they already give (100, 100, 64, 64), which lies on the screen and is not
    // moved again.
    ExpectStoredGeometriesFitted(
        "Viewer",
        {
            {"fits", l + 20, t + 30, 400, 300, {l + 20, t + 30, 400, 300}},
            {"too small, above and left: the viewer's own rules", -kFar, 0, 10, 10, {100, 100, 64, 64}},
            {"gigantic, far up and left", -kFar, -kFar, kFar, kFar, area},
            {"far right", kFar, t + 30, 400, 300, {r - 399, t + 30, 400, 300}},
            {"far below", l + 20, kFar, 400, 300, {l + 20, b - 299, 400, 300}},
            {"too wide", l + 20, t + 30, kFar, 300, {l, t + 30, area.width(), 300}},
            {"too high", l + 20, t + 30, 400, kFar, {l + 20, t, 400, area.height()}},
            {"beyond 32 bits", 1000 * kFar, 5 * kFar, 400, 300, {r - 399, b - 299, 400, 300}},
        },
        area, [] { return Open("/nowhere/a.jpg", "jpg"); });
}

TEST_F(ViewerTest, AMoveOrAFinishedResizeOfAShownViewerWritesItsGeometry) {
    Viewer* v = Open("/nowhere/a.jpg", "jpg", "Match");
    v->move(v->x() + 40, v->y() + 30);
    // Read back from the window instead of computed, so the stored values are compared with the
    // place it really took.
    const QRect moved = v->geometry();
    // The exact count matters: the move adds one write and the resize below one more, and neither
    // may add several.
    ASSERT_TRUE(WaitUntil([&] { return Writes("Match") == 1 && Settled(); }));
    EXPECT_EQ(Settings("ViewerMatchTop, ViewerMatchLeft"), QString("%1,%2").arg(moved.top()).arg(moved.left()));
    v->resize(400, 250);
    ASSERT_TRUE(WaitUntil([&] { return Writes("Match") == 2 && Settled(); }));
    EXPECT_EQ(Settings("ViewerMatchHeight, ViewerMatchWidth"), "250,400");
    EXPECT_EQ(v->cPicture->geometry(), QRect(0, 0, 400, 250));
    EXPECT_EQ(Writes("Original"), 0);
}

TEST_F(ViewerTest, TheExtensionAloneChoosesTheDecodersAndTheTitleIsAlwaysThePath) {
    const QByteArray jpeg = Encoded(Solid({40, 30}, Qt::green), "jpeg");
    const QByteArray png = Encoded(Solid({40, 30}, Qt::green), "png");
    // Its size differs from the 40 x 30 of the other two, so the size alone tells which content
    // was decoded.
    const QByteArray gif = GifOf(Solid({12, 10}, Qt::blue));
    // The contents "fifo" and "link" are not written to a file; they tell the loop to make a pipe
    // or a symbolic link under that name.
    struct Case {
        QByteArray name, content;
        QString ext;
        QSize shown;  // empty: no picture
    } cases[] = {
        {"a.JPG", jpeg, "JPG", {40, 30}},
        {"b.gif", gif, "gif", {12, 10}},
        {"c.jpg", gif, "jpg", {}},        // a GIF asked for as a JPEG
        {"d.gif", jpeg, "gif", {40, 30}}, // not a GIF: the general opener
        {"e.jpe", jpeg, "jpe", {40, 30}},
        {"f", png, "", {40, 30}},
        {"g.gif", "no picture", "gif", {}},
        {"h\xE9t\xE9.jpg", jpeg, "jpg", {40, 30}},  // a name that is not UTF-8
        // Opened only as a regular file named by the path itself, without waiting for a writer.
        {"pipe.jpg", "fifo", "jpg", {}},
        {"pipe.gif", "fifo", "gif", {}},
        {"link.jpg", "link", "jpg", {}},
        {"link.gif", "link", "gif", {}},
    };
    // A proper JPEG, which would show if opened directly, so an empty result for the links comes
    // from the link and not from the content.
    const QByteArray target = Place("target.jpg", jpeg);
    for (const Case& c : cases) {
        QByteArray path = QFile::encodeName(files.path()) + "/" + c.name;
        // Nothing ever writes to this pipe. An ordinary open for reading would wait for a writer,
        // and the viewer would then not finish decoding.
        if (c.content == "fifo") ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
        else if (c.content == "link") ASSERT_EQ(::symlink(target.constData(), path.constData()), 0);
        else path = Place(c.name, c.content);
        Viewer* v = Shown(platform::FolderItem(path).AbsolutePath(), c.ext);
        EXPECT_EQ(v->windowTitle(), Title(path)) << c.name.toStdString();
        // A default QSize is -1 x -1, which is also what {} gives in the table, so "no picture"
        // compares equal on both sides.
        EXPECT_EQ(v->TheImage ? QSize(v->TheImage->Width(), v->TheImage->Height()) : QSize(), c.shown)
            << c.name.toStdString();
    }
    // A file that does not exist ends like an undecodable one: no picture, but the path as the
    // title.
    const QByteArray gone = QFile::encodeName(files.path()) + "/gone.jpg";
    Viewer* missing = Shown(Title(gone), "jpg");
    EXPECT_FALSE(missing->TheImage);
    EXPECT_EQ(missing->windowTitle(), Title(gone));
    // An empty path leaves the title "Viewer", and a relative one is shown as given, without being
    // made absolute.
    EXPECT_EQ(Open("", "jpg")->windowTitle(), "Viewer");
    EXPECT_EQ(Open("relative/x.jpg", "jpg")->windowTitle(), "relative/x.jpg");
    // None of the failures above, a missing file included, shows the user anything through the Ui.
    EXPECT_TRUE(ui->calls.isEmpty());
}

// Every format that Qt's readers know here, in a file of some tens of kilobytes whose rows are longer than
// a few hundred bytes (a reader may ask for a row at a time): each shows whole, at its size, with the
// pixels that Qt reads from the file itself. A JPEG asked for as "jpg" or "jpeg" goes to another decoder,
// as "jpe" to Qt's; a picture wider than the screen is held reduced, so only its size is compared.
TEST_F(ViewerTest, APictureOfEveryFormatShowsWhole) {
    struct Case {
        const char* format;
        QString ext;
        QSize size;
        // Set for the one picture of 4200 pixels across; its pixels are not compared.
        bool reduced = false;
    } cases[] = {
        {"bmp", "bmp", {200, 100}},   {"cur", "cur", {200, 60}},        {"gif", "gif", {200, 100}},
        {"ico", "ico", {200, 60}},    {"jpeg", "jpeg", {200, 100}},     {"jpg", "jpg", {200, 100}},
        {"jpeg", "jpe", {200, 100}},  {"pbm", "pbm", {4200, 40}, true}, {"pgm", "pgm", {600, 60}},
        {"png", "png", {200, 100}},   {"ppm", "ppm", {200, 100}},       {"xbm", "xbm", {400, 100}},
        {"xpm", "xpm", {100, 100}},
    };
    int made = 0;
    for (const Case& c : cases) {
        const QImage picture = Noise(c.size);
        // Qt can read GIF files but has no writer for them, hence giflib for that one format.
        const QByteArray bytes = QByteArray(c.format) == "gif" ? GifOf(picture) : Encoded(picture, c.format);
        const QByteArray path = Place("noise" + QByteArray::number(++made) + "." + c.ext.toUtf8(), bytes);
        Viewer* v = Shown(Title(path), c.ext);
        const std::string what = c.ext.toStdString() + " of " + std::to_string(bytes.size()) + " bytes";
        EXPECT_EQ(v->TheImage ? QSize(v->TheImage->Width(), v->TheImage->Height()) : QSize(), c.size) << what;
        if (v->TheImage && !c.reduced) {
            // The expected pixels are decoded from the same bytes, not taken from the picture
            // before encoding, so what JPEG or a two-colour format loses does not count. Both
            // sides are converted because decoders may deliver different pixel formats.
            EXPECT_TRUE(v->TheImage->Image().convertToFormat(QImage::Format_ARGB32) ==
                        QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32))
                << what;
        }
        v->close();
    }
}

TEST_F(ViewerTest, WithoutAConnectionTheViewerTellsAndOpensAtItsLaidOutSize) {
    // The folder does not exist, so connecting fails; this has to be set before Open, whose Init
    // reads the settings.
    Code::fGlobalDB = platform::GetFolderItem(app.Path() + "/missing/Corvanite.sdb");
    Viewer* v = Open("/nowhere/a.jpg", "jpg");
    EXPECT_EQ(ui->messages, QStringList({"Can't connect to Corvanite.sdb database file."}));
    EXPECT_EQ(v->size(), QSize(320, 300));
    EXPECT_EQ(v->cPicture->geometry(), QRect(0, 0, 320, 300));
    Code::fGlobalDB = platform::GetFolderItem(app.DbPath());  // lets the closing viewer's write end
}

TEST_F(ViewerTest, AHostilePictureEndsWithNoneWhileTheEventLoopTurnsAndALargePhotographStillShows) {
    // Thousands of repeated scans: many seconds of decoding, unbounded; the budget ends it, by either route.
    const QByteArray hostile = Place("scans.jpg", ManyScanJpeg({4000, 4000}, 4000));
    QImage photo(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        // Red runs from 210 to 249, green is 20 and blue stays below 30, so the pixels vary and
        // yet each of them is "red" to Hue. At x = 1, y = 1 red is 210 + 10 = 220.
        for (int x = 0; x < photo.width(); ++x) row[x] = qRgb(210 + (x * 7 + y * 3) % 40, 20, (x ^ y) % 30);
    }
    const QByteArray large = Place("photo.jpg", Encoded(photo, "jpeg"));
    for (const QString ext : {"jpg", "jpe"}) {
        for (const QByteArray& path : {hostile, large}) {
            int ticks = 0;
            QTimer timer;
            QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
            // The timer can fire only when the event loop gets its turn, so the ticks measure how
            // free the loop is.
            timer.start(1);
            Viewer* v = Open(Title(path), ext);
            // A picture is never decoded inside LoadFile; the timer goes on firing meanwhile.
            EXPECT_TRUE(v->Decoding());
            // Leaves out whatever was counted while the viewer was being opened; only the time
            // spent waiting is judged.
            const int before = ticks;
            // Two minutes in place of the usual limit, as four large decodes have to pass on slow
            // machines too.
            ASSERT_TRUE(WaitUntil([v] { return !v->Decoding(); }, 120000)) << ext.toStdString();
            const std::string what = ext.toStdString() + " " + path.toStdString();
            if (path == large) {
                ASSERT_TRUE(v->TheImage) << what;
                EXPECT_EQ(QSize(v->TheImage->Width(), v->TheImage->Height()), photo.size()) << what;
                EXPECT_EQ(Hue(v->cPicture->grab().toImage().pixel(160, 150)), "red") << what;
            } else {
                EXPECT_FALSE(v->TheImage) << what;
                // Asked of the repeated scans only: the photograph may be decoded too quickly to
                // let ten ticks through.
                EXPECT_GT(ticks - before, 10) << what;
            }
            v->close();
        }
    }
}
