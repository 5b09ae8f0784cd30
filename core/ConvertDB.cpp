#include "ConvertDB.h"

#include "Code.h"
#include "ConvertDBMenu.h"
#include "Ui.h"

#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

ConvertDB::ConvertDB() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Convert Database");

    // The menu bar sits above the 424 x 107 area that holds the texts; the window's size is fixed to both.
    auto* bar = new QMenuBar(this);
    ConvertDBMenu::Get().AttachTo(bar);
    auto* client = new QWidget(this);
    client->setFixedSize(424, 107);
    // The boxes are sized for Geneva; where it is missing, a condensed face keeps the texts inside them.
    QFont font;
    font.setFamilies({"Geneva", "DejaVu Sans Condensed"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    client->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(bar);
    layout->addWidget(client);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    StaticText1 = new QLabel(
        "Your Corvanite.sdb database file looks to be from an older version of Corvanite. This will only take a "
        "minute to deal with. Please click the link below and read the instructions on this page:",
        client);
    StaticText1->setWordWrap(true);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setGeometry(20, 14, 384, 54);
    stURL = new QLabel("stURL", client);
    stURL->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    stURL->setGeometry(20, 67, 384, 20);
    stURL->setCursor(Qt::PointingHandCursor);
    stURL->installEventFilter(this);
    for (auto [label, colour] : {std::pair{StaticText1, QColor(0, 0, 0)}, std::pair{stURL, QColor(0, 0, 255)}}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }

    adjustSize();
    move(screen()->availableGeometry().center() - rect().center());
}

void ConvertDB::Event_Open() { stURL->setText(Code::WebSite() + "/corvanite/upgradeosxdb.html"); }

bool ConvertDB::stURL_MouseDown(int, int) { return true; }

void ConvertDB::stURL_MouseUp(int, int) { platform::ui().ShowURL(stURL->text()); }

bool ConvertDB::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stURL) {
        if (event->type() == QEvent::MouseButtonPress) {
            QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            return stURL_MouseDown(at.x(), at.y());
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            stURL_MouseUp(at.x(), at.y());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
