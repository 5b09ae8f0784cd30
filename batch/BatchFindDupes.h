#pragma once
// The "Find Dupes in Batch" worker: for each row in display order, fingerprints its file when cell 5 is
// empty, and marks the row as a duplicate of the first row above it with the same content: an equal
// fingerprint (ignoring case) confirmed by equal bytes. A row without a fingerprint is never a
// duplicate. Ends by sorting the duplicates to the top; an error ends it at the row in hand, unsorted,
// with its cause in the status line. Locks the window while it runs; the window kills it when it closes.
#include "Thread.h"

class BatchFindDupes : public platform::Thread {
protected:
    void Event_Run() override;
};
