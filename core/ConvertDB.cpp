/*
 * Shows a fixed-size notice with a label that acts as a link. The constructor builds the controls,
 * Event_Open puts the address into the label, and a mouse release hands the label's text to
 * ShowURL. The label holds the address itself, so Event_Open has to run before a click can lead
 * anywhere.
 */
#include "ConvertDB.h"

#include "Code.h"
#include "ConvertDBMenu.h"
#include "Ui.h"
#include "Widgets.h"

#include <QLabel>
#include <QMenuBar>
#include <QScreen>

ConvertDB::ConvertDB() {
    // Closing deletes the object, so it must be created with new and not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Convert Database");

    auto* bar = new QMenuBar(this);
    ConvertDBMenu::Get().AttachTo(bar);
    QWidget* client = platform::FixedClientArea(this, bar, {424, 107});
    client->setFont(platform::ClassicFont(10));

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
    platform::HandleMouse(stURL, [this](QPoint at) { return stURL_MouseDown(at.x(), at.y()); },
                          [this](QPoint at) { stURL_MouseUp(at.x(), at.y()); });
    platform::SetTextColor(StaticText1, QColor(0, 0, 0));
    platform::SetTextColor(stURL, QColor(0, 0, 255));

    adjustSize();
    // Centring uses rect(), so adjustSize must come first: at width 424 the left edge lands 211
    // pixels left of the screen's centre.
    move(screen()->availableGeometry().center() - rect().center());
}

void ConvertDB::Event_Open() { stURL->setText(Code::WebSite() + "/corvanite/upgradeosxdb.html"); }

bool ConvertDB::stURL_MouseDown(int, int) { return true; }

void ConvertDB::stURL_MouseUp(int, int) { platform::ui().ShowURL(stURL->text()); }
