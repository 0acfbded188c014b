// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// From now on, for the whole process, every allocation of at least 1 MiB comes straight from the
// system and goes straight back to it when freed.
//
// Why: the C library's allocator otherwise raises that limit to the size of the largest block
// freed so far (up to 32 MiB) and serves blocks below it from its heaps, one per thread, where
// freed space stays resident. With many proxies watched at once, reports and records of a few
// MiB each, made on the analysis threads and freed on the window's, kept several times their
// size resident. The price is a fresh page for each page of such a block, which one proxy's
// refreshes into memory the program already has (the receive buffer it recycles) do not pay.
void ReturnLargeBlocksToTheSystem();
