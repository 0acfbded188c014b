// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisPool.h"

#include <QCoreApplication>
#include <QThread>

AnalysisPool::AnalysisPool(int threads)
{
    m_threads.setObjectName(QStringLiteral("AnalysisPool"));
    m_threads.setMaxThreadCount(threads > 0 ? threads : qMax(1, QThread::idealThreadCount()));
}

AnalysisPool::~AnalysisPool()
{
    m_threads.waitForDone();
}

AnalysisPool &AnalysisPool::shared()
{
    // Ended by the application object's end, so that its jobs end before Qt does.
    static AnalysisPool *pool = nullptr;
    if (!pool) {
        pool = new AnalysisPool;
        qAddPostRoutine([] { delete std::exchange(pool, nullptr); });
    }
    return *pool;
}
