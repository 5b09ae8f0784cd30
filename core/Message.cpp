/*
 * Places the inherited message controls at the notice's own sizes and makes Go bold.
 */
#include "Message.h"

#include <QPushButton>

Message::Message() : MessageWindow("Message From Vantorel", {388, 231}, {200, 100}) {
    AddMessageControls({20, 20, 348, 156}, {154, 190, 80, 28});
    QFont bold = pbGo->font();
    bold.setBold(true);
    pbGo->setFont(bold);
}
