#include "Viewer.h"

#include "Code.h"
#include "SaveData.h"
#include "Text.h"
#include "Ui.h"
#include "Widgets.h"

#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <cstdint>
#include <vector>

namespace {
constexpr int kLayoutWidth = 320;
constexpr int kLayoutHeight = 300;
constexpr int kCanvasHeight = 225;
constexpr int kMinSide = 64;
constexpr int kMargin = 5;
// How long after the last resize or move event the window counts as resized or moved.
constexpr int kSettleMs = 250;
}  // namespace

Viewer::Viewer() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Viewer");
    setMinimumSize(kMinSide, kMinSide);
    setMaximumSize(32000, 32000);
    resize(kLayoutWidth, kLayoutHeight);
    cPicture = new QWidget(this);
    cPicture->setGeometry(0, 0, kLayoutWidth, kCanvasHeight);
    cPicture->setAutoFillBackground(true);
    cPicture->installEventFilter(this);
    for (QTimer* timer : {&resizeEnd_, &moveEnd_}) {
        timer->setSingleShot(true);
        timer->setInterval(kSettleMs);
    }
    connect(&resizeEnd_, &QTimer::timeout, this, &Viewer::Event_Resized);
    connect(&moveEnd_, &QTimer::timeout, this, &Viewer::Event_Moved);
}

void Viewer::Init() {
    db = std::make_unique<platform::SQLiteDatabase>();
    db->SetDatabaseFile(Code::fGlobalDB);
    const bool connected = db->Connect();
    if (!connected) platform::MsgBox("Can't connect to Corvanite.sdb database file.");
    if (auto rs = connected ? db->SQLSelect("Select * from Settings") : nullptr; rs && !rs->Eof()) {
        const QString prefix = platform::Same(MatchMode, "Match") ? "ViewerMatch" : "Viewer";
        auto read = [&](const char* column) { return rs->Field(prefix + column).IntegerValue(); };
        std::int64_t top = read("Top"), left = read("Left");
        if (top < 1) top = 100;
        if (left < 0) left = 100;
        // The fitting raises a side below the window's minimum (64) to it.
        platform::RestoreGeometry(this, left, top, read("Width"), read("Height"));
    }
    coversWindow_ = true;
    Event_Resizing();
}

void Viewer::LoadFile() {
    if (ThePath.isEmpty()) return;
    const platform::FolderItemPtr file = platform::GetFolderItem(ThePath);
    TheImage = nullptr;
    loader_.reset();  // a decode still under way for an earlier call is dropped
    if (file) {
        const bool jpeg = platform::Same(TheExt, "jpg") || platform::Same(TheExt, "jpeg");
        loader_ = std::make_unique<platform::PictureLoader>(
            file->NativePath(), jpeg ? platform::PictureRoute::Jpeg : platform::PictureRoute::Other, LargestCanvas(),
            this, [this](platform::PicturePtr picture) {
                TheImage = std::move(picture);
                cPicture->update();
            });
    }
    cPicture->show();
    cPicture->update();
    // A path that names no file item (not absolute) titles the window as given.
    setWindowTitle(file ? file->AbsolutePath() : ThePath);
}

QRect Viewer::FitPicture(QSize canvas, QSize picture) {
    const int W = canvas.width(), H = canvas.height(), pw = picture.width(), ph = picture.height();
    const double r = double(pw) / double(ph);
    auto centred = [](int free) { return int(free / 2.0); };
    if (ph < H && pw < W) return QRect(centred(W - pw), centred(H - ph), pw, ph);  // smaller: natural size
    if (ph >= H && pw <= W) {                                                       // too tall
        const int w = int((H - 2 * kMargin) * r);
        return QRect(centred(W - w), kMargin, w, H - 2 * kMargin);
    }
    // Too wide, or larger both ways: fit by width, and by height when that leaves it taller than the canvas.
    const int h = int((W - 2 * kMargin) / r);
    if (h <= H) return QRect(kMargin, centred(H - h), W - 2 * kMargin, h);
    const int w = int((H - 2 * kMargin) * r);
    return QRect(centred(W - w), kMargin, w, H - 2 * kMargin);
}

void Viewer::SizePicture(QPainter& g) const {
    if (!TheImage) return;
    const QRect place = FitPicture(cPicture->size(), QSize(TheImage->Width(), TheImage->Height()));
    // The decoder may have handed out fewer pixels than the picture has: they are scaled all the same.
    if (place.size() != TheImage->Image().size()) g.setRenderHint(QPainter::SmoothPixmapTransform);
    g.drawImage(place, TheImage->Image());
}

void Viewer::SaveSize() {
    const QRect g = geometry();
    if (g.top() <= 0) return;
    const QString prefix = platform::Same(MatchMode, "Match") ? "ViewerMatch" : "Viewer";
    std::vector<platform::SqlStatement> sql;
    sql.emplace_back("Update Settings Set " + prefix + "Top=" + QString::number(g.top()) + ", " + prefix +
                     "Left=" + QString::number(g.left()) + ", " + prefix + "Height=" + QString::number(g.height()) +
                     ", " + prefix + "Width=" + QString::number(g.width()));
    Code::SaveToDB(std::move(sql), "none");
}

QSize Viewer::LargestCanvas() const {
    const QScreen* display = screen();
    return display ? cPicture->size().expandedTo(display->size()) : cPicture->size();
}

void Viewer::Event_Resizing() {
    cPicture->setGeometry(0, 0, width(), coversWindow_ ? height() : height() - (kLayoutHeight - kCanvasHeight));
}

void Viewer::Event_Resized() {
    Event_Resizing();
    cPicture->update();
    SaveSize();
}

void Viewer::Event_Moved() { SaveSize(); }

void Viewer::Event_Close() {
    resizeEnd_.stop();
    moveEnd_.stop();
    SaveSize();
}

void Viewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Event_Resizing();
    // A hidden window is only being set up; the user moves and resizes a shown one.
    if (isVisible()) resizeEnd_.start();
}

void Viewer::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isVisible()) moveEnd_.start();
}

void Viewer::closeEvent(QCloseEvent* event) {
    Event_Close();
    event->accept();
}

bool Viewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cPicture && event->type() == QEvent::Paint) {
        QPainter g(cPicture);
        SizePicture(g);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
