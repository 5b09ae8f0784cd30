#pragma once
// The update notice: one window per notice shown, made by the main window when a newer notice arrives.
// Its text and address are set before it is shown; closing it changes nothing else.
#include "MessageWindow.h"

class Message : public MessageWindow {
    Q_OBJECT
public:
    Message();
};
