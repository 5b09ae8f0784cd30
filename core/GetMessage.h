#pragma once
// The maker message window. One shared instance through platform::Implicit<GetMessage>, built hidden:
// its starter sets GetMsgAgain and sends the request through Web; the window becomes visible only when
// a message is to be shown. Closing it destroys it. GUI thread only.
#include "Database.h"
#include "HttpSocket.h"
#include "MessageWindow.h"

#include <optional>

class QLabel;

class GetMessage : public MessageWindow {
    Q_OBJECT
public:
    GetMessage();

    // Connects db; a failure is reported and changes nothing else.
    void Event_Open();

    void pbClose_Action();
    // Appends the byte count received so far to the text, while the text is no longer than
    // kShownCharacters.
    void Web_ReceiveProgress(qint64 bytesReceived);
    // A request that failed shows nothing: the text is given back as it was before its progress counts.
    void Web_RequestFailed();
    // Takes a newer message (or any message asked for from the menu): records its number, and shows it
    // unless this is the program's first run and nobody asked. A message not taken closes the window.
    void Web_PageReceived(const QString& content);

    bool GetMsgAgain = false;  // the user asked from the menu: take and show any number
    platform::HttpSocket* Web = nullptr;
    platform::SQLiteDatabase db;  // held while the window lives; no query goes through it

    QPushButton* pbClose = nullptr;
    QLabel* StaticText1 = nullptr;

private:
    std::optional<QString> textBeforeProgress_;  // the text before the first progress count of a request
};
