/*
 * Builds a fixed-size window of three centred labels. The constructor gives them layout texts
 * only; Event_Open replaces these, so the Code globals must be filled before it runs. Releasing
 * the mouse on the middle label asks the platform to show the home page.
 */
#include "About.h"

#include "Code.h"
#include "FolderItem.h"
#include "Ui.h"
#include "Widgets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace {

QLabel* CentredText(QWidget* parent, const QString& layoutText, int pixelSize, const QColor& colour,
                    const QRect& box) {
    auto* label = new QLabel(layoutText, parent);
    label->setFont(platform::ClassicFont(pixelSize));
    platform::SetTextColor(label, colour);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setGeometry(box);
    return label;
}

}  // namespace

About::About() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle("About Corvanite");
    setFixedSize(428, 260);
    // Needs the size set above: rect().center() is (213, 129), so an available area of 1920 x 1080
    // at the origin puts the window at (746, 410).
    move(screen()->availableGeometry().center() - rect().center());

    stProgramName = CentredText(this, "Program Name", 24, QColor(0, 0, 0), {9, 14, 400, 39});
    stHomePage = CentredText(this, "HomePage", 12, QColor(10, 26, 255), {9, 157, 400, 31});
    stVersion = CentredText(this, "Version", 10, QColor(0, 0, 0), {9, 198, 400, 15});
    stHomePage->setCursor(Qt::PointingHandCursor);
    platform::HandleMouse(stHomePage, [this](QPoint at) { return stHomePage_MouseDown(at.x(), at.y()); },
                          [this](QPoint at) { stHomePage_MouseUp(at.x(), at.y()); });
}

void About::Event_Open() {
    stProgramName->setText(Code::AppName);
    stHomePage->setText(Code::HomePage);
    stVersion->setText("Version: " + platform::LongVersion());
}

bool About::stHomePage_MouseDown(int, int) { return true; }

// App sets HomePage to an address ending in index.html, without a query, so ?source= can start
// one.
void About::stHomePage_MouseUp(int, int) { platform::ui().ShowURL(Code::HomePage + "?source=" + Code::AppName); }
