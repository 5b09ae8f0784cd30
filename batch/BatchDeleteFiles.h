#pragma once
// The "Delete Selected" worker: for each selected row, in list order, moves the row's file to the Trash
// (the user's own, else that of the mount that holds the file), closes the first open window titled with
// the file's path (a viewer showing it) and removes the row. It acts only on the file that the loader
// listed (ListedFile): a row whose name now holds anything else, or nothing, only loses its row. The files
// that no Trash took are deleted for good only when the user says so, in one question after the pass. A
// row whose file stayed keeps its place and its selection, and the run then ends with "Stopped: " and why.
// Touches neither the database nor the write token. Locks the window while it runs; the window kills it
// when it closes.
#include "Thread.h"

class BatchDeleteFiles : public platform::Thread {
protected:
    void Event_Run() override;
};
