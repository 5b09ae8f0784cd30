#pragma once
// The helper OS threads that work ahead of a worker: folder listings (ListAhead), file openings
// (ReadAhead) and the sums of large files (ParallelCrc). They never touch Qt objects.

namespace platform {

// How many helper threads a job may use on this machine: fewer than its processors, at most 4, none on a
// single processor.
int HelperThreadCount();

}  // namespace platform
