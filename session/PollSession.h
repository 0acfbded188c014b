// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProxySession.h"

// A poller's session (ProxyPoller.h): a ProxySession that also reads info, counters and
// service_times into their figures (InfoFigures, CounterFigures, ServiceTimes) on the worker,
// with the rest of an answer's making. A proxy may answer them with as much as the answer limit
// lets through, and reading that takes seconds: on the poller's thread it would hold up every
// other proxy's poll, and the Proxies window.
class PollSession : public ProxySession
{
    Q_OBJECT

public:
    using ProxySession::ProxySession;

protected:
    AnswerWork workFor(const FetchedAnswer &answer, QByteArray body) override;
};
