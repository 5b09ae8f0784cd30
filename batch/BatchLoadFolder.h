#pragma once
// The "Load Batch" worker: walks a folder tree depth first, in each folder's listing order, and adds one
// row to the batch list per visible file whose data is not empty. Symbolic links are neither followed
// nor listed. Started by Batch::pbLoadBatch_Action, which has locked the window and emptied the list;
// sorts the list by name and unlocks the window when the walk ends or is stopped. The window kills it
// when it closes.
#include "FolderItem.h"
#include "ListAhead.h"
#include "Thread.h"

class BatchLoadFolder : public platform::Thread {
public:
    platform::FolderItemPtr pFolder;  // the folder to load; set before Run()

    // Walks `f` and every folder below it; a null item does nothing. An error ends the walk of the
    // folder in which it happened (a walk too deep for the stack with a message), never the caller's;
    // but no descriptor left for a folder ends the whole walk with std::system_error, which the load
    // reports as its end ("Stopped: too many files are open.").
    void LoadFolder(const platform::FolderItemPtr& f);

protected:
    void Event_Run() override;

private:
    struct Walk;  // what the walk of one tree keeps across its folders
    // The walk of one folder `f`, whose snapshot `list` gives; below it as LoadFolder says.
    void WalkFolder(const platform::FolderItem& f, const platform::ListAhead::Source& list, Walk& walk);
    void WalkEntries(const platform::FolderItem& f, const platform::ListAhead::Listing& listing, Walk& walk);
};
