/*
 * Fetches the maker's message in a window that is built hidden. The constructor connects the
 * socket's signals: progress counts are appended to the text, a failure takes them off again, and
 * a received page is parsed, compared with the last number, recorded and shown. GetMsgAgain must
 * be set before the reply arrives, because Web_PageReceived decides by it.
 */
#include "GetMessage.h"

#include "Code.h"
#include "MessageFile.h"
#include "SaveData.h"
#include "Text.h"
#include "Ui.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <utility>

GetMessage::GetMessage() : MessageWindow("Message From Vantorel", {393, 257}, {64, 64}) {
    using enum platform::LockedLayout::Lock;
    // This creates efMessage and pbGo, so it has to precede the lines that use them.
    AddMessageControls({20, 20, 353, 145}, {293, 177, 80, 28});
    pbGo->setEnabled(false);
    SetMessageText("Retrieving message from Vantorel...\r\r");

    pbClose = layout_.Add(new QPushButton("Close", client_), {20, 177, 80, 28}, Bottom);
    pbClose->setAutoDefault(false);
    connect(pbClose, &QPushButton::clicked, this, &GetMessage::pbClose_Action);

    StaticText1 = layout_.Add(new QLabel("You can re-open this window at any time by going onto the Help menu and "
                                         "then to \"Get Message From Vantorel.\"",
                                         client_),
                              {21, 219, 352, 26}, Left | Bottom);
    StaticText1->setWordWrap(true);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Web = new platform::HttpSocket(this);
    connect(Web, &platform::HttpSocket::ReceiveProgress, this, &GetMessage::Web_ReceiveProgress);
    connect(Web, &platform::HttpSocket::PageReceived, this,
            [this](const QString&, int, const QString& content) { Web_PageReceived(content); });
    connect(Web, &platform::HttpSocket::RequestFailed, this, &GetMessage::Web_RequestFailed);
}

void GetMessage::Event_Open() {
    db.SetDatabaseFile(Code::fGlobalDB);
    if (!db.Connect()) platform::MsgBox("Can't connect to Corvanite.sdb database file.");
}

void GetMessage::pbClose_Action() { close(); }

void GetMessage::Web_ReceiveProgress(qint64 bytesReceived) {
    // Saved at the first count only; later counts would save a text that already holds progress.
    if (!textBeforeProgress_) textBeforeProgress_ = efMessage->toPlainText();
    // A reply sent in many small parts would otherwise grow one line without end.
    if (efMessage->document()->characterCount() > kShownCharacters) return;
    efMessage->moveCursor(QTextCursor::End);
    efMessage->insertPlainText(platform::CStr(static_cast<int64_t>(bytesReceived)));
}

void GetMessage::Web_RequestFailed() {
    // The exchange empties the saved text, so the next request saves afresh; with no progress yet,
    // the text stays as it is.
    if (const std::optional<QString> before = std::exchange(textBeforeProgress_, std::nullopt))
        efMessage->setPlainText(*before);
}

void GetMessage::Web_PageReceived(const QString& content) {
    textBeforeProgress_.reset();
    const MessageFile message = MessageFile::Parse(content);
    // With 12 recorded, message 12 closes the window and 13 is taken; GetMsgAgain lets 12 or a
    // lower number through too.
    if (!(Code::VantorelMessageID < message.number || GetMsgAgain)) {
        close();
        return;
    }
    Code::VantorelMessageID = message.number;
    Code::SaveToDB({"Update Settings Set LastMessageID=" + platform::CStr(message.number)}, "none");
    // The number is already recorded here, so a message left unshown on the first run no longer
    // counts as new.
    if (Code::FirstRun && !GetMsgAgain) return;

    URL = message.url;
    SetMessageText(message.text);
    setVisible(true);
    raise();
    activateWindow();
    pbGo->setEnabled(true);
    pbGo->setFocus();
}
