// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpResponseReader.h"

#include "SocketErrors.h"

#include <utility>

HttpResponseReader::HttpResponseReader(qsizetype lineLimit)
    : m_lineLimit(qMax<qsizetype>(lineLimit, 0))
{ }

void HttpResponseReader::reset()
{
    m_phase = Phase::Header;
    m_anyByte = false;
    m_pending.clear();
    m_lineStart = 0;
    m_scanFrom = 0;
}

void HttpResponseReader::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    m_anyByte = true;
    if (m_phase != Phase::Failed)
        m_pending.append(bytes);
}

std::optional<QByteArray> HttpResponseReader::nextHeaderLine()
{
    if (m_phase != Phase::Header)
        return std::nullopt;

    const qsizetype end = m_pending.indexOf('\n', m_scanFrom);
    if (end < 0) {
        // The lines taken so far go in one piece, not one at a time, so that many short lines
        // cost no more than one long one.
        m_pending.remove(0, m_lineStart);
        m_lineStart = 0;
        m_scanFrom = m_pending.size();
        // One carriage return at the end may still turn out to be part of the line end.
        if (m_pending.size() - (m_pending.endsWith('\r') ? 1 : 0) > m_lineLimit)
            fail();
        return std::nullopt;
    }

    const qsizetype start = m_lineStart;
    qsizetype size = end - start;
    if (size > 0 && m_pending[end - 1] == '\r')
        --size;
    if (size > m_lineLimit) {
        fail();
        return std::nullopt;
    }
    m_lineStart = m_scanFrom = end + 1;
    if (size == 0) {
        m_phase = Phase::Body;
        m_pending.remove(0, m_lineStart); // what is left is the start of the body
        m_lineStart = m_scanFrom = 0;
        return std::nullopt;
    }
    return m_pending.mid(start, size);
}

QByteArray HttpResponseReader::takeBody()
{
    if (m_phase != Phase::Body)
        return {};
    return std::exchange(m_pending, QByteArray());
}

quint16 HttpResponseReader::error() const
{
    return m_phase == Phase::Failed ? SocketErrors::LineTooLong : SocketErrors::None;
}

quint16 HttpResponseReader::codeAtClose() const
{
    switch (m_phase) {
    case Phase::Header:
        return m_anyByte ? SocketErrors::HeaderCut : SocketErrors::None;
    case Phase::Body:
        return SocketErrors::None;
    case Phase::Failed:
        return SocketErrors::LineTooLong;
    }
    return SocketErrors::None;
}

void HttpResponseReader::fail()
{
    m_phase = Phase::Failed;
    m_pending.clear();
    m_lineStart = 0;
    m_scanFrom = 0;
}
