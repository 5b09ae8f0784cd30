#include "About.h"

#include "Code.h"
#include "FolderItem.h"
#include "Ui.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

namespace {

QLabel* CentredText(QWidget* parent, const QString& layoutText, int pixelSize, const QColor& colour,
                    const QRect& box) {
    auto* label = new QLabel(layoutText, parent);
    // The boxes are sized for Geneva; where it is missing, a condensed face keeps the texts inside them.
    QFont font;
    font.setFamilies({"Geneva", "DejaVu Sans Condensed"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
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
    move(screen()->availableGeometry().center() - rect().center());

    stProgramName = CentredText(this, "Program Name", 24, QColor(0, 0, 0), {9, 14, 400, 39});
    stHomePage = CentredText(this, "HomePage", 12, QColor(10, 26, 255), {9, 157, 400, 31});
    stVersion = CentredText(this, "Version", 10, QColor(0, 0, 0), {9, 198, 400, 15});
    stHomePage->setCursor(Qt::PointingHandCursor);
    stHomePage->installEventFilter(this);
}

void About::Event_Open() {
    stProgramName->setText(Code::AppName);
    stHomePage->setText(Code::HomePage);
    stVersion->setText("Version: " + platform::LongVersion());
}

bool About::stHomePage_MouseDown(int, int) { return true; }

void About::stHomePage_MouseUp(int, int) { platform::ui().ShowURL(Code::HomePage + "?source=" + Code::AppName); }

bool About::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stHomePage) {
        if (event->type() == QEvent::MouseButtonPress) {
            QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            return stHomePage_MouseDown(at.x(), at.y());
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            stHomePage_MouseUp(at.x(), at.y());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
