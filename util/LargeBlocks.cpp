// SPDX-License-Identifier: GPL-3.0-or-later
#include "LargeBlocks.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReturnLargeBlocksToTheSystem()
{
#if defined(__GLIBC__)
    // Not thread-safe in the C library's terms: other threads read the limit without a lock. A
    // thread that allocates meanwhile gets its block by the old limit or the new one, and either
    // is a block.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024); // NOLINT(concurrency-mt-unsafe)
#endif
}
