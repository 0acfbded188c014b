// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer's entry, which each target defines: one input, the return value 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// A promise of the code under test that an input broke: libFuzzer keeps the input as a crash.
// Unlike Q_ASSERT it holds in every build.
[[noreturn]] inline void FuzzCheckFailed(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, condition);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? void() : FuzzCheckFailed(#condition, __FILE__, __LINE__))
