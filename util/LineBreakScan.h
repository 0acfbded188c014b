// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A pass over a text that finds where its lines begin: a line begins after every line break, a
// break being CR LF, LF, or CR alone. Made for reports of a gigabyte: sixteen bytes are looked at
// a time.

namespace LineBreakScan {

// Calls `found` with every line start after the first, in order, for the text in
// [data, data + size), which ends at its first zero byte; returns the text's size (that zero
// byte's place, or `size`).
template<class Found> qsizetype ScanLineStarts(const char *data, qsizetype size, Found found)
{
    qsizetype skippedLf = -1; // the LF of a CR LF, whose start came with the CR
    const auto onBreak = [&](qsizetype at) {
        if (data[at] == '\r') {
            if (at + 1 < size && data[at + 1] == '\n') {
                skippedLf = at + 1;
                found(at + 2);
            } else {
                found(at + 1);
            }
        } else if (at != skippedLf) {
            found(at + 1);
        }
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        unsigned breaks = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
        const unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        if (zeros != 0) {
            const qsizetype end = i + __builtin_ctz(zeros);
            breaks &= (1u << (end - i)) - 1;
            for (; breaks != 0; breaks &= breaks - 1)
                onBreak(i + __builtin_ctz(breaks));
            return end;
        }
        for (; breaks != 0; breaks &= breaks - 1)
            onBreak(i + __builtin_ctz(breaks));
    }
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == 0)
            return i;
        if (c == '\r' || c == '\n')
            onBreak(i);
    }
    return size;
}

} // namespace LineBreakScan
