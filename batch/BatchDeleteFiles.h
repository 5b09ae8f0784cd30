#pragma once
// The "Delete Selected" worker: for each selected row, in list order, moves the row's file to the Trash
// (the user's own, else that of the mount that holds the file), closes the first open window titled with
// the file's path (a viewer showing it) and removes the row. A file that no Trash takes is deleted for
// good, as the user confirmed; a file that is already gone only loses its row. Touches neither the database nor the
// write token. Locks the window while it runs; the window kills it when it closes.
#include "Thread.h"

class BatchDeleteFiles : public platform::Thread {
protected:
    void Event_Run() override;
};
