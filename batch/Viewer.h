#pragma once
// The picture viewer: a window that shows the picture in one file, centred at its natural size when it is
// smaller than the window both ways, else scaled down into it, proportions kept, with a margin of 5 pixels.
// Made anew for every request and deleted when closed (any number may be open). The opener sets
// TheFilename, ThePath, TheExt and MatchMode, then calls Init(), LoadFile() and show().
//
// The window remembers its place per mode ("Match" or any other) in the settings row: a move, the end of
// a resize and the close write it through Code::SaveToDB, except while the window's top is 0 or less.
// Its title is the absolute path of the file it shows; the batch window finds it by that title.
//
// The picture is decoded on a helper thread (PictureLoader.h), so the event loop goes on meanwhile: the
// window shows an empty canvas until the picture is ready, and stays empty when it cannot be decoded
// within its budget. GUI thread only.
#include "Database.h"
#include "PictureLoader.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

class QPainter;

class Viewer : public QWidget {
    Q_OBJECT
public:
    Viewer();

    platform::PicturePtr TheImage;  // nullptr until a file has decoded
    QString TheFilename;            // kept for the opener, not consulted
    QString TheExt;                 // chooses the decoders, ignoring case: "jpg"/"jpeg" or any other
    QString ThePath;                // the absolute path of the file to show
    std::unique_ptr<platform::SQLiteDatabase> db;  // the window's own connection, made by Init
    QString MatchMode;              // "Match", or the file's own viewer ("Original")
    QWidget* cPicture;

    void Init();
    // Titles the window and starts decoding the file; TheImage is set and the canvas repainted once the
    // decode has ended (Decoding() false).
    void LoadFile();
    bool Decoding() const { return loader_ && !loader_->Done(); }
    void SizePicture(QPainter& g) const;
    void SaveSize();

    // The rectangle that a picture of `picture` pixels fills in a canvas of `canvas` pixels.
    static QRect FitPicture(QSize canvas, QSize picture);

    void Event_Resizing();
    void Event_Resized();
    void Event_Moved();
    void Event_Close();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The most pixels a picture can be drawn at here: the canvas now, or the whole screen once enlarged.
    QSize LargestCanvas() const;

    std::unique_ptr<platform::PictureLoader> loader_;  // the last LoadFile's decode
    bool coversWindow_ = false;  // from Init on, the canvas fills the window
    QTimer resizeEnd_;           // a resize has ended once no resize came for a moment
    QTimer moveEnd_;             // the same for moves, which come by the dozen while the window is dragged
};
