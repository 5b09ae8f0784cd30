/*
 * Computes the count once; an unknown processor count (0) also gives none.
 */
#include "HelperThreads.h"

#include <algorithm>
#include <thread>

namespace platform {

int HelperThreadCount() {
    static const int count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, 4);
    return count;
}

}  // namespace platform
