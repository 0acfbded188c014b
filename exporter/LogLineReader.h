// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>

// Cuts a stream of bytes into lines, however the bytes come in pieces: each line is handed over
// whole, without its line feed (and a carriage return before it), once its line feed has come.
// A line longer than MaxLine bytes is dropped from its first byte to its line feed and counted;
// so at most MaxLine bytes are ever held. What is left when the stream ends without a line feed
// is not a line: finish() drops it and says so.
class LogLineReader
{
public:
    static constexpr qsizetype MaxLine = qsizetype(64) * 1024;

    // Hands every line that `bytes` completes to `line(QByteArrayView)`, in order. The views
    // last only the call.
    template<typename Line> void feed(QByteArrayView bytes, Line &&line)
    {
        const char *at = bytes.data();
        const char *const end = at + bytes.size();
        while (at < end) {
            const char *feedAt = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            if (!feedAt) {
                hold(QByteArrayView(at, end - at));
                return;
            }
            const QByteArrayView piece(at, feedAt - at);
            at = feedAt + 1;
            if (m_skipping) {
                m_skipping = false; // the over-long line ends here
                continue;
            }
            if (m_partial.isEmpty()) {
                if (piece.size() > MaxLine) {
                    ++m_overlong;
                    continue;
                }
                line(WithoutReturn(piece));
                continue;
            }
            if (m_partial.size() + piece.size() > MaxLine) {
                ++m_overlong;
                m_partial.clear();
                continue;
            }
            m_partial.append(piece);
            line(WithoutReturn(m_partial));
            m_partial.clear();
        }
    }

    // The bytes up to the next line feed are the end of a line whose start was never read
    // (reading began in its middle): they are dropped, and not counted.
    void skipToNextLine()
    {
        m_partial.clear();
        m_skipping = true;
    }

    // The stream ended: true when bytes of a line without its line feed were left (and dropped;
    // an over-long one was counted already).
    bool finish()
    {
        const bool left = !m_partial.isEmpty();
        m_partial.clear();
        m_skipping = false;
        return left;
    }

    // Lines dropped for their length since the last take.
    qsizetype takeOverlong()
    {
        const qsizetype count = m_overlong;
        m_overlong = 0;
        return count;
    }
    qsizetype pendingBytes() const { return m_partial.size(); }

private:
    static QByteArrayView WithoutReturn(QByteArrayView line)
    {
        return line.endsWith('\r') ? line.chopped(1) : line;
    }

    void hold(QByteArrayView rest)
    {
        if (m_skipping)
            return;
        if (m_partial.size() + rest.size() > MaxLine) {
            // Over the bound before its end came: the line is dropped, whatever else comes of it.
            ++m_overlong;
            m_partial.clear();
            m_skipping = true;
            return;
        }
        m_partial.append(rest);
    }

    QByteArray m_partial; // the line begun and not yet ended
    bool m_skipping = false; // inside a line over MaxLine, until its line feed
    qsizetype m_overlong = 0;
};
