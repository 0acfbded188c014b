// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerJob.h"

#include "ActiveRequests.h"
#include "util/Errors.h"

#include <exception>

PreparedAnswer PrepareAnswer(AnswerJob job) noexcept
{
    PreparedAnswer answer;
    answer.kind = job.kind;
    try {
        switch (job.kind) {
        case AnswerJob::Kind::Text:
            answer.text = MakeViewText(std::move(job.body));
            break;
        case AnswerJob::Kind::ActiveRequests:
            if (job.titles)
                answer.table.setTitles();
            answer.snapshot = FillActiveRequests(
                answer.table, std::move(job.body), job.previous, job.options, &answer.speeds);
            break;
        case AnswerJob::Kind::Readings:
            answer.readings = ReadConnections(std::move(job.body), job.previous);
            answer.snapshot = answer.readings.snapshot;
            break;
        case AnswerJob::Kind::Body:
            answer.body = std::move(job.body);
            break;
        }
    } catch (const Error &e) {
        answer.error = e.message();
    } catch (const std::exception &e) {
        answer.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        answer.error = QStringLiteral("Unknown error");
    }
    return answer;
}
