// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreparedAnswer.h"

#include "ActiveRequests.h"
#include "util/Errors.h"

#include <exception>

namespace {

// Makes `answer` with `work`, which fills in the kind it was given; an error ends it there.
template<class Kind, class Work> PreparedAnswer Prepare(Work work) noexcept
{
    PreparedAnswer answer;
    try {
        // The kind is put into the answer before the work begins, and the work fills it in place:
        // what it made before an error stays there.
        work(answer.made.template emplace<Kind>());
    } catch (const Error &e) {
        answer.error = e.message();
    } catch (const std::exception &e) {
        answer.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // Must not be empty, because an empty error means that the work succeeded.
        answer.error = QStringLiteral("Unknown error");
    }
    return answer;
}

} // namespace

const ConnectionSnapshot *PreparedAnswer::snapshot() const
{
    // Comes first because `made` keeps its kind after an error: failed readings would otherwise
    // hand out a snapshot that was never filled.
    if (!error.isEmpty())
        return nullptr;
    if (const auto *grid = std::get_if<GridAnswer>(&made))
        return grid->snapshot ? &*grid->snapshot : nullptr;
    // The pointer leads into this answer, so it holds only as long as the answer does and `made`
    // is not replaced.
    if (const auto *readings = std::get_if<ConnectionReadings>(&made))
        return &readings->snapshot;
    return nullptr;
}

PreparedAnswer PrepareText(QByteArray body, const QByteArray &above) noexcept
{
    return Prepare<TextAnswer>([&](TextAnswer &made) {
        // Done before MakeViewText, so that the added text is converted together with the body.
        if (!above.isEmpty())
            body.prepend(above);
        made.text = MakeViewText(std::move(body));
    });
}

PreparedAnswer PrepareGrid(QByteArray body, const ConnectionSnapshot &previous,
    const AnalysisOptions &options, bool titles) noexcept
{
    return Prepare<GridAnswer>([&](GridAnswer &made) {
        if (titles)
            made.table.setTitles();
        // An error thrown here skips the assignment: the snapshot stays unset, while the table
        // keeps the rows written so far.
        made.snapshot =
            FillActiveRequests(made.table, std::move(body), previous, options, &made.speeds);
    });
}

PreparedAnswer PrepareReadings(QByteArray body, const ConnectionSnapshot &previous) noexcept
{
    // Unlike the grid, the readings are assigned as a whole, so an error leaves them as they were
    // created, with no partial result.
    return Prepare<ConnectionReadings>(
        [&](ConnectionReadings &made) { made = ReadConnections(std::move(body), previous); });
}

PreparedAnswer PrepareBody(QByteArray body) noexcept
{
    return Prepare<BodyAnswer>([&](BodyAnswer &made) { made.body = std::move(body); });
}

PreparedAnswer PrepareInfo(const QByteArray &body) noexcept
{
    // The figures are assigned only once ReadInfo returns; the two functions below work the same
    // way.
    return Prepare<InfoFigures>([&](InfoFigures &made) { made = ReadInfo(body); });
}

PreparedAnswer PrepareCounters(const QByteArray &body) noexcept
{
    return Prepare<CounterFigures>([&](CounterFigures &made) { made = ReadCounters(body); });
}

PreparedAnswer PrepareServiceTimes(const QByteArray &body) noexcept
{
    return Prepare<ServiceTimes>([&](ServiceTimes &made) { made = ReadServiceTimes(body); });
}
