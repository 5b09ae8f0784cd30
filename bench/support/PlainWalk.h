#pragma once
// The floor of the folder import and the batch search: what the machine allows on the benchmarks' tree.
// A plain walk written directly on the system calls and the SQLite C API, with no Qt and no threads:
// opendir/readdir, and for every regular file open, read to the end into one buffer with the program's
// CRC-32 (ISA-L) over each read, close. Optionally, as the import does, one bound lookup per file and a
// bound insert of the new fingerprints, all in one transaction. Main thread only.
#include <QString>

namespace bench {

// Seconds for one plain walk of `tree`. With a `database` path, the walk also looks up every fingerprint
// in a new fingerprint database made there (the program's table, WAL mode as the program uses it) and
// inserts the new ones; the file is removed afterwards. Negative when the tree or the database fails.
double PlainWalkSeconds(const QString& tree, const QString& database = {});

}  // namespace bench
