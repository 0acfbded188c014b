// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <chrono>

// How large one answer may be and how long one fetch may take in the windows: the user's own
// settings (the desktop's configuration, ~/.config/Kelmaro/Kelmaro.conf), and the defaults
// where they say nothing usable.
//   window/maxAnswerBytes          the main window's answers: the 1 GiB objects report fits, and
//                                  no more than a quarter of the machine's memory is taken
//   window/fetchTimeLimitSeconds   one fetch of the main window: 1 GiB at 600 KB/s
//   proxiesWindow/maxAnswerBytes   each answer of a proxy in the Proxies window
//   proxiesWindow/fetchTimeLimitSeconds  one fetch of a proxy's poll in the Proxies window: a
//                                  far proxy with many connections may need more than 10 s
struct FetchLimits
{
    static constexpr qint64 LargestWindowAnswer = qint64(2) << 30;
    static constexpr std::chrono::seconds DefaultTimeLimit {1800};

    qint64 maxAnswerBytes = LargestWindowAnswer;
    std::chrono::milliseconds timeLimit = DefaultTimeLimit;

    static FetchLimits mainWindow();
    static FetchLimits proxiesWindow();
    // 2 GiB, or a quarter of `physicalMemory` (bytes; 0 when unknown) where that is less.
    static qint64 defaultWindowAnswer(qint64 physicalMemory);
};
